# The Windows cross build (CMAKE_SYSTEM_NAME Windows, from the toolchain file
# cmake/mingw-w64-x86_64.cmake). Included by CMakeLists.txt twice: once
# before the libraries are looked up (SCATTER_WINDOWS_STAGE "deps") and once
# for the platform body and the executable (SCATTER_WINDOWS_STAGE "targets").

if(SCATTER_WINDOWS_STAGE STREQUAL "deps")
  # The video layer, FreeType, the font library and GoogleTest, built for
  # the target by scripts/windows-deps.sh into a prefix kept for this user,
  # so that a new clone or build tree does not build them again. Configuring
  # only reads that prefix: fetching and building them is the set-up's work
  # (scripts/test-windows.sh runs the script before it configures).
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(defaultDeps $ENV{XDG_CACHE_HOME}/scatter/windows-deps)
  elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
    set(defaultDeps $ENV{HOME}/.cache/scatter/windows-deps)
  else()
    set(defaultDeps ${CMAKE_BINARY_DIR}/deps)
  endif()
  set(SCATTER_WINDOWS_DEPS ${defaultDeps} CACHE PATH "Prefix of the cross-built libraries of the Windows build")
  # The font library has two forms, each in a prefix of its own inside that
  # one: "real" (the library; its start-up part alone where the archive
  # could not serve its source) and "init" (the start-up part, on purpose).
  # The same variable in the environment chooses the script's form.
  set(defaultTtf real)
  if(DEFINED ENV{SCATTER_WINDOWS_TTF} AND NOT "$ENV{SCATTER_WINDOWS_TTF}" STREQUAL "")
    set(defaultTtf $ENV{SCATTER_WINDOWS_TTF})
  endif()
  set(SCATTER_WINDOWS_TTF ${defaultTtf} CACHE STRING "Form of the font library of the Windows build: real or init")
  set_property(CACHE SCATTER_WINDOWS_TTF PROPERTY STRINGS real init)
  if(SCATTER_WINDOWS_TTF STREQUAL "real")
    set(SCATTER_WINDOWS_TTF_PREFIX ${SCATTER_WINDOWS_DEPS}/ttf)
    set(depsCommand "scripts/windows-deps.sh ${SCATTER_WINDOWS_DEPS}")
  elseif(SCATTER_WINDOWS_TTF STREQUAL "init")
    set(SCATTER_WINDOWS_TTF_PREFIX ${SCATTER_WINDOWS_DEPS}/ttf-init)
    set(depsCommand "SCATTER_WINDOWS_TTF=init scripts/windows-deps.sh ${SCATTER_WINDOWS_DEPS}")
  else()
    message(FATAL_ERROR "SCATTER_WINDOWS_TTF is '${SCATTER_WINDOWS_TTF}'; it is real or init")
  endif()
  # The script writes each library's stamp once it is installed.
  foreach(stamp ${SCATTER_WINDOWS_DEPS}/stamps/sdl ${SCATTER_WINDOWS_DEPS}/stamps/freetype
                ${SCATTER_WINDOWS_DEPS}/stamps/gtest ${SCATTER_WINDOWS_TTF_PREFIX}/stamp)
    if(NOT EXISTS ${stamp})
      message(FATAL_ERROR "The cross-built libraries are missing from ${SCATTER_WINDOWS_DEPS}; make them with: ${depsCommand}")
    endif()
  endforeach()
  # The tree's own names for them (the Wine runs find the DLLs there).
  if(NOT SCATTER_WINDOWS_DEPS STREQUAL "${CMAKE_BINARY_DIR}/deps")
    file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/deps)
    file(CREATE_LINK ${SCATTER_WINDOWS_DEPS} ${CMAKE_BINARY_DIR}/deps SYMBOLIC)
  endif()
  file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/deps-ttf)
  file(CREATE_LINK ${SCATTER_WINDOWS_TTF_PREFIX} ${CMAKE_BINARY_DIR}/deps-ttf SYMBOLIC)
  # pkg-config must see only the target's libraries, never the build
  # machine's.
  set(ENV{PKG_CONFIG_LIBDIR} ${SCATTER_WINDOWS_TTF_PREFIX}/lib/pkgconfig:${SCATTER_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  list(APPEND CMAKE_FIND_ROOT_PATH ${SCATTER_WINDOWS_DEPS})
  list(APPEND CMAKE_PREFIX_PATH ${SCATTER_WINDOWS_DEPS})
  # The compiler's own runtime is linked in; the thread library of the
  # POSIX-threads toolchain ships as its DLL.
  add_link_options(-static-libgcc -static-libstdc++)
  # Test programs run under Wine, in a prefix inside the build tree that
  # the clean target removes.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/windows/wine-run.sh ${CMAKE_BINARY_DIR})
  set_property(DIRECTORY APPEND PROPERTY ADDITIONAL_CLEAN_FILES ${CMAKE_BINARY_DIR}/wine)
  return()
endif()

# mingw-w64's C library has no roundeven functions. GCC computes the
# extended-precision builtin inline; for single and double precision it
# calls the library where the instruction set has no rounding instruction,
# so those two are provided on top of the extended one. They go with the
# platform body, and with the tests' stand-in for it.
add_library(scatter_windows_math STATIC src/platform/windows_math.cpp)

add_library(scatter_platform STATIC src/platform/platform_windows.cpp)
target_include_directories(scatter_platform PUBLIC src)
target_link_libraries(scatter_platform PUBLIC scatter_font scatter_windows_math PkgConfig::SDL Threads::Threads)

# The entry: the video layer's shim (libSDLmain) provides WinMain, sends
# standard output and error to stdout.txt and stderr.txt beside the
# executable and calls the program's main under the name SDL_main, which the
# video layer's flags define; its header gives that name C linkage.
# The test tree builds a probe executable the same way.
function(scatter_windows_program target)
  target_compile_options(${target} PRIVATE -include SDL_main.h)
  target_link_directories(${target} PRIVATE ${SCATTER_WINDOWS_DEPS}/lib)
  target_link_libraries(${target} PRIVATE -lmingw32 -lSDLmain scatter_core scatter_platform -lSDL -mwindows)
endfunction()
add_executable(scatter src/app/main.cpp)
scatter_windows_program(scatter)

# The zip: the executable with every DLL it needs beside it.
set(SCATTER_WIN_DLLS
  ${SCATTER_WINDOWS_DEPS}/bin/SDL.dll
  ${SCATTER_WINDOWS_TTF_PREFIX}/bin/SDL_ttf.dll
  ${SCATTER_WINDOWS_DEPS}/bin/libfreetype-6.dll
  /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll)
# Beside them, what a user reads: how to run it, and the licence texts and
# source notices of the program and of every library in the zip.
set(SCATTER_WIN_TEXTS
  ${CMAKE_SOURCE_DIR}/packaging/windows/README.txt
  ${CMAKE_SOURCE_DIR}/packaging/windows/NOTICES.txt
  ${CMAKE_SOURCE_DIR}/packaging/windows/LGPL-2.1.txt)
set(SCATTER_ZIP ${CMAKE_BINARY_DIR}/scatter-windows.zip)
add_custom_command(
  OUTPUT ${SCATTER_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/zip/scatter
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:scatter> ${SCATTER_WIN_DLLS} ${SCATTER_WIN_TEXTS} ${CMAKE_BINARY_DIR}/zip/scatter
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/zip/scatter/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip ${CMAKE_COMMAND} -E tar cf ${SCATTER_ZIP} --format=zip scatter
  DEPENDS scatter ${SCATTER_WIN_DLLS} ${SCATTER_WIN_TEXTS} ${CMAKE_SOURCE_DIR}/LICENSE
  COMMENT "Packing scatter-windows.zip")
add_custom_target(scatter_zip ALL DEPENDS ${SCATTER_ZIP})

# The Wine prefix is made by the build, once, so that the first test run
# does not spend its time limits on it.
add_custom_target(wine_prefix ALL
  COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/wine-run.sh ${CMAKE_BINARY_DIR} --prepare
  COMMENT "Preparing the Wine prefix")

