# Installing the program like any desktop program, and its Debian package.
#   cmake --install BUILD --prefix /usr/local
#   (cd BUILD && cpack)     # scatter_VERSION_amd64.deb
# Installs bin/scatter, a desktop entry, the icon in the hicolor theme (drawn
# by the same generator as the built-in icon), the manual page and, for the
# package, the copyright and changelog files Debian asks for.
include(GNUInstallDirs)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(GZIP_PROGRAM gzip REQUIRED)

set(SCATTER_PACKAGING_DIR ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(SCATTER_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${SCATTER_GENERATED_DIR})

add_custom_command(
  OUTPUT ${SCATTER_GENERATED_DIR}/scatter.png
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_icon.py --png
          ${SCATTER_GENERATED_DIR}/scatter.png
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_icon.py
  COMMENT "Drawing the icon for desktop menus")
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
  ${SCATTER_GENERATED_DIR}/scatter.png ${SCATTER_GENERATED_DIR}/scatter.6.gz ${SCATTER_GENERATED_DIR}/changelog.gz)

install(TARGETS scatter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${SCATTER_PACKAGING_DIR}/scatter.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${SCATTER_GENERATED_DIR}/scatter.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
install(FILES ${SCATTER_GENERATED_DIR}/scatter.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${SCATTER_PACKAGING_DIR}/copyright ${SCATTER_GENERATED_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scatter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Scatter maintainers <maintainers@users.noreply.c-seed-f6fc6449.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pixels scattered over a growing square, fading through 16 colours")
# CPack puts the summary first, as the synopsis, and indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A small desktop graphics demonstration. A window switches to a 640 by 480
picture in sixteen palette colours and scatters single pixels, without end,
over a square that grows from the centre; each time the square restarts its
two colours move on by one palette entry, so the picture slowly fades
through the palette. Alt+Enter toggles full screen and Pause pauses it.")
# A demo rather than a game: Debian keeps games in /usr/games, while this
# program installs into bin/ like any other.
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps derives the dependencies from what the binary links: the
# video layer (libsdl1.2debian), its font library (libsdl-ttf2.0-0), X11
# (libx11-6, libx11-xcb1, libxcb1) and the C and C++ run-time, with versions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
