# Installing the program like any desktop program, and its Debian package.
#   cmake --install BUILD --prefix ~/.local --strip   # bin/scatter and the files below
#   scripts/package.sh                        # build-deb/scatter_VERSION_amd64.deb
# Installs the program, a desktop entry, the icon in the hicolor theme at
# every size a desktop asks for (drawn by the same generator as the built-in
# icon), the manual page and, for the package, the copyright and changelog
# files Debian asks for.
#
# The package is built only in a tree of its own that scripts/package.sh
# configures with Debian's build flags and SCATTER_DEBIAN_PACKAGE=ON: there
# the program goes to /usr/games, as Debian keeps its games and amusements,
# beside its manual in section 6 and its menu entry under Game/Amusement.
include(GNUInstallDirs)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(GZIP_PROGRAM gzip REQUIRED)

option(SCATTER_DEBIAN_PACKAGE "This tree builds the Debian package (set by scripts/package.sh)" OFF)

set(SCATTER_PACKAGING_DIR ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(SCATTER_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${SCATTER_GENERATED_DIR})

# The icon theme wants 48 pixels at least; docks and switchers pick the
# larger sizes. 32 is the window's own icon, pixel for pixel.
set(SCATTER_ICON_SIZES 32 48 64 128 256)
set(SCATTER_ICON_FILES)
foreach(size ${SCATTER_ICON_SIZES})
  set(icon ${SCATTER_GENERATED_DIR}/icons/${size}x${size}/scatter.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SCATTER_GENERATED_DIR}/icons/${size}x${size}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_icon.py --png ${icon} ${size}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_icon.py
    COMMENT "Drawing the ${size} pixel icon for desktop menus")
  list(APPEND SCATTER_ICON_FILES ${icon})
endforeach()
# Debian keeps manual pages and changelogs compressed, without a time stamp
# (-n) so that the package is the same from build to build.
foreach(page scatter.6 changelog)
  add_custom_command(
    OUTPUT ${SCATTER_GENERATED_DIR}/${page}.gz
    COMMAND ${GZIP_PROGRAM} -9n -c ${SCATTER_PACKAGING_DIR}/${page} > ${SCATTER_GENERATED_DIR}/${page}.gz
    DEPENDS ${SCATTER_PACKAGING_DIR}/${page}
    VERBATIM)
endforeach()
add_custom_target(scatter_install_files ALL DEPENDS
  ${SCATTER_ICON_FILES} ${SCATTER_GENERATED_DIR}/scatter.6.gz ${SCATTER_GENERATED_DIR}/changelog.gz)

# Every folder an install makes is 0755 whatever the umask of the one who
# builds (the package records the modes of its files as installed; the
# files' own modes are CMake's defaults, 0644 and 0755 for the program).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(SCATTER_DEBIAN_PACKAGE)
  set(SCATTER_PROGRAM_DIR games)
else()
  set(SCATTER_PROGRAM_DIR ${CMAKE_INSTALL_BINDIR})
endif()
set(SCATTER_MENU_DIR ${CMAKE_INSTALL_DATADIR}/applications)
set(SCATTER_ICON_DIRS)
foreach(size ${SCATTER_ICON_SIZES})
  list(APPEND SCATTER_ICON_DIRS ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
set(SCATTER_MANUAL_DIR ${CMAKE_INSTALL_MANDIR}/man6)
set(SCATTER_MANIFEST_DIR ${CMAKE_INSTALL_DATADIR}/scatter)

# An install outside the package keeps its own list of the files it put
# under its prefix and of the folders it made there, so that undoing it
# removes exactly those (a build tree's install_manifest.txt is rewritten
# by every install from that tree, to whatever prefix, and names no
# folder):
#   xargs -d '\n' rm -df -- < PREFIX/share/scatter/install_manifest.txt
# The first step runs before any file is installed, the last after all.
if(NOT SCATTER_DEBIAN_PACKAGE)
  install(CODE "set(SCATTER_MANIFEST \"${SCATTER_MANIFEST_DIR}/install_manifest.txt\")
    set(SCATTER_PROGRAM_FOLDER \"${SCATTER_PROGRAM_DIR}\")
    set(SCATTER_INSTALL_FOLDERS \"${SCATTER_PROGRAM_DIR};${SCATTER_MENU_DIR};${SCATTER_ICON_DIRS};${SCATTER_MANUAL_DIR};${CMAKE_INSTALL_DOCDIR};${SCATTER_MANIFEST_DIR}\")
    set(SCATTER_INSTALL_STEP begin)")
  install(SCRIPT ${SCATTER_PACKAGING_DIR}/install_manifest.cmake)
endif()

install(TARGETS scatter RUNTIME DESTINATION ${SCATTER_PROGRAM_DIR})
if(SCATTER_DEBIAN_PACKAGE)
  # As Debian's own packages are stripped: also without the compilers'
  # version notes, which a plain strip keeps.
  install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${SCATTER_PROGRAM_DIR}/scatter\" COMMAND_ERROR_IS_FATAL ANY)")
endif()
install(FILES ${SCATTER_PACKAGING_DIR}/scatter.desktop DESTINATION ${SCATTER_MENU_DIR})
foreach(size ${SCATTER_ICON_SIZES})
  install(FILES ${SCATTER_GENERATED_DIR}/icons/${size}x${size}/scatter.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${SCATTER_GENERATED_DIR}/scatter.6.gz DESTINATION ${SCATTER_MANUAL_DIR})
install(FILES ${SCATTER_PACKAGING_DIR}/copyright ${SCATTER_GENERATED_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(NOT SCATTER_DEBIAN_PACKAGE)
  # The package the package test checks: made by the same script, in a
  # tree inside this one (deb/), brought up to date on every build.
  set(SCATTER_PACKAGE_TREE ${CMAKE_CURRENT_BINARY_DIR}/deb)
  add_custom_target(scatter_package
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts/package.sh ${SCATTER_PACKAGE_TREE}
    COMMENT "Building the Debian package in ${SCATTER_PACKAGE_TREE} with Debian's build flags"
    VERBATIM)
endif()

if(NOT SCATTER_DEBIAN_PACKAGE)
  install(CODE "set(SCATTER_INSTALL_STEP end)")
  install(SCRIPT ${SCATTER_PACKAGING_DIR}/install_manifest.cmake)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scatter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Scatter maintainers <maintainers@users.noreply.c-seed-f6fc6449.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pixels scattered over a growing square in 16 flashing colours")
# CPack puts the summary first, as the synopsis, and indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A small desktop graphics demonstration. A window switches to a 640 by 480
picture in sixteen palette colours and scatters single pixels, without end,
over a square that grows from the centre; each time the square restarts its
two colours move on by one palette entry. On a current processor the square
restarts hundreds of times a second, so the colours flash: not for people
sensitive to flashing light. Alt+Enter toggles full screen and Pause pauses
it.")
# Something to watch rather than to use: Debian's section for amusements.
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps derives the dependencies from what the binary links: the
# video layer (libsdl1.2debian), its font library (libsdl-ttf2.0-0), X11
# (libx11-6, libx11-xcb1, libxcb1) and the C and C++ run-time, with versions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Read by packaging/cpack_project.cmake when cpack runs: the time stamp of
# every file in the package comes from the changelog, and only the package
# tree may make a package.
set(CPACK_PROJECT_CONFIG_FILE ${SCATTER_PACKAGING_DIR}/cpack_project.cmake)
set(CPACK_SCATTER_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(CPACK_SCATTER_DEBIAN_PACKAGE ${SCATTER_DEBIAN_PACKAGE})
include(CPack)
