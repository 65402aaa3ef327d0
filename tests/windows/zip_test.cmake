# The zip a Windows user takes: besides the program and its DLLs it holds
# the user's README, the licence, and the notice and licence text of every
# library it carries; every DLL in it is named in the notices, so a library
# added without its notice fails here.
#   cmake -DZIP=scatter-windows.zip -DWORK=FOLDER -P tests/windows/zip_test.cmake
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${ZIP}" WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE unpacked)
if(NOT unpacked EQUAL 0)
  message(FATAL_ERROR "${ZIP} could not be unpacked")
endif()
set(folder "${WORK}/scatter")
set(failures "")

# Each file, with texts that must stand in it.
function(expect name)
  if(NOT EXISTS "${folder}/${name}")
    set(failures "${failures}  ${name} is missing\n" PARENT_SCOPE)
    return()
  endif()
  file(READ "${folder}/${name}" text)
  foreach(phrase IN LISTS ARGN)
    string(FIND "${text}" "${phrase}" at)
    if(at EQUAL -1)
      string(APPEND failures "  ${name} lacks \"${phrase}\"\n")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()
expect(scatter.exe)
expect(README.txt "WARNING: FLASHING LIGHT" "Alt+Enter" "two steps" "Esc, Q" "7000" "NOTICES.txt")
expect(LICENSE.txt "MIT License" "Permission is hereby granted")
expect(NOTICES.txt "libsdl1.2 1.2.15" "sdl-ttf2.0 2.0.11" "freetype 2.12.1" "mingw-w64"
       "Portions of this software are copyright (C) 2022 The FreeType Project" "The FreeType Project LICENSE"
       "This notice may not be removed or altered" "Lockless Inc." "GCC RUNTIME LIBRARY EXCEPTION"
       "send them on request")
expect(LGPL-2.1.txt "GNU LESSER GENERAL PUBLIC LICENSE" "Version 2.1, February 1999")

file(GLOB libraries RELATIVE "${folder}" "${folder}/*.dll")
if(NOT libraries)
  string(APPEND failures "  no DLL in the zip\n")
endif()
if(EXISTS "${folder}/NOTICES.txt")
  file(READ "${folder}/NOTICES.txt" notices)
  foreach(library IN LISTS libraries)
    string(FIND "${notices}" "${library}" at)
    if(at EQUAL -1)
      string(APPEND failures "  ${library} has no notice in NOTICES.txt\n")
    endif()
  endforeach()
endif()

file(REMOVE_RECURSE "${WORK}")
if(failures)
  message(FATAL_ERROR "${ZIP}:\n${failures}")
endif()
message(STATUS "${ZIP} holds README.txt, LICENSE.txt and the notices of: ${libraries}")
