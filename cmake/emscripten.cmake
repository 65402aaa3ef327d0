# Toolchain for the browser build with Debian's emscripten package:
#   cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake
# (scripts/run-web.sh does it). The package's own platform file does the
# work; this one finds it and makes its emcc run where another Node.js comes
# first on the path: Debian's emcc loads its JavaScript modules from the
# system's module folder, which only Debian's own node searches by itself.
set(SCATTER_EMSCRIPTEN_ROOT /usr/share/emscripten CACHE PATH "Emscripten's installed tree")
set(SCATTER_NODE_PATH /usr/share/nodejs CACHE PATH "Folder of the JavaScript modules emcc loads")
set(ENV{NODE_PATH} ${SCATTER_NODE_PATH})
set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${SCATTER_NODE_PATH})
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${SCATTER_NODE_PATH})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${SCATTER_NODE_PATH})
include(${SCATTER_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
