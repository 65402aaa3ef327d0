# The browser build (Emscripten, from the toolchain file
# cmake/emscripten.cmake). Included by CMakeLists.txt twice: once in place
# of the library look-up (SCATTER_WEB_STAGE "deps") and once for the
# platform body and the page (SCATTER_WEB_STAGE "targets").
#
# The page runs main on a worker (-sPROXY_TO_PTHREAD), so that the event
# loop's sleeps, the shutdown's waits and the joins of the program and timer
# threads block as they do on the desktop; those threads are workers over
# shared memory, which a browser gives only to a page served with the
# cross-origin isolation headers (tools/web_server.py).

if(SCATTER_WEB_STAGE STREQUAL "deps")
  # The unit and real-window tests need a desktop; the page tests run from
  # the desktop build (tests/web).
  set(SCATTER_TESTS OFF CACHE BOOL "Build the tests" FORCE)
  # Every object shares the one memory of the threads.
  add_compile_options(-pthread)
  add_link_options(-pthread)
  # The program thread ends by unwinding from a statement check; Emscripten
  # leaves exceptions out unless asked. Debian's package ships its C++
  # library built for the script form of exceptions only.
  add_compile_options(-fexceptions)
  add_link_options(-fexceptions)
  # What Emscripten's C and C++ libraries lack (web_math.cpp, beside the
  # platform body, defines the C functions).
  add_compile_options(-include ${CMAKE_SOURCE_DIR}/src/platform/web/web_compat.h)
  # The video layer and the font library are Emscripten's own emulation of
  # SDL 1.2; this folder, searched first, gives its headers SDL 1.2's key
  # numbers and names.
  add_library(PkgConfig::SDL INTERFACE IMPORTED)
  target_include_directories(PkgConfig::SDL BEFORE INTERFACE ${CMAKE_SOURCE_DIR}/src/platform/web)
  add_library(PkgConfig::SDLTTF INTERFACE IMPORTED)
  return()
endif()

add_library(scatter_web_math STATIC src/platform/web_math.cpp)
target_include_directories(scatter_web_math PUBLIC src)

add_library(scatter_platform STATIC src/platform/platform_web.cpp src/platform/web_sdl.cpp
            src/platform/clock_posix.cpp)
target_include_directories(scatter_platform PUBLIC src)
target_link_libraries(scatter_platform PUBLIC scatter_font scatter_web_math PkgConfig::SDL Threads::Threads)

# A page's program: main, the program and the timer threads and one worker
# spare for the runtime, plus `extraWorkers`; growing a shared memory is
# slow, so the memory is sized once.
function(scatter_web_program target extraWorkers)
  math(EXPR workers "4 + ${extraWorkers}")
  set_target_properties(${target} PROPERTIES SUFFIX .js
                        LINK_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/web/library_web.js)
  target_link_libraries(${target} PRIVATE scatter_core scatter_platform)
  target_link_options(${target} PRIVATE
    -sPROXY_TO_PTHREAD -sPTHREAD_POOL_SIZE=${workers} -sEXIT_RUNTIME -sINITIAL_MEMORY=134217728
    --js-library ${CMAKE_SOURCE_DIR}/src/platform/web/library_web.js)
endfunction()

add_executable(scatter src/app/main.cpp)
scatter_web_program(scatter 0)
# The page is the project's own, beside the script emcc writes.
configure_file(src/platform/web/scatter.html ${CMAKE_BINARY_DIR}/scatter.html COPYONLY)

# The pattern's whole-pass form is x86 code; without it one of its helpers
# has no caller, which Clang reports. The one-point form, the only one the
# browser build has, is the one checked against the pattern model there.
set_source_files_properties(src/program/program.cpp PROPERTIES COMPILE_OPTIONS -Wno-unused-function)

# The page tests' probe (tests/web/probe_web.cpp): the real program with a
# thread (one worker more) that raises the errors the page asks for, on a
# page of its own that loads it in place of scatter.js.
add_executable(scatter_probe src/app/main.cpp tests/web/probe_web.cpp)
scatter_web_program(scatter_probe 1)
file(READ src/platform/web/scatter.html probePage)
string(REPLACE "scatter.js" "scatter_probe.js" probePage "${probePage}")
file(WRITE ${CMAKE_BINARY_DIR}/scatter_probe.html "${probePage}")
