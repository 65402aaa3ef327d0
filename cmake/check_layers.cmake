# Reads the #include lines of every source under src/ and fails when a room
# includes a room of its own rank or above, or when the video layer, X11 or
# Windows headers turn up outside the rooms that may know them.
#   cmake -DSOURCE_DIR=<tree> -P cmake/check_layers.cmake
#   cmake -DSOURCE_DIR=<tree> -DPRINT_GRAPH=ON -P cmake/check_layers.cmake
# The second form also prints the folder -> folder include graph.
#
cmake_minimum_required(VERSION 3.25)

# The ranks are the picture of the house: a room may include only rooms of
# a lower rank (and itself). A new folder under src/ must be given a rank
# here before anything may include it.
set(SCATTER_RANK_app 6)
set(SCATTER_RANK_program 5)
set(SCATTER_RANK_display 5)
set(SCATTER_RANK_graphics 4)
set(SCATTER_RANK_numeric 3)
set(SCATTER_RANK_host 2)
set(SCATTER_RANK_platform 1)
set(SCATTER_RANK_font 0)
set(SCATTER_RANK_base 0)

# Rooms that may include the video layer's headers, and those that may
# include the operating system's own.
set(SCATTER_SDL_ROOMS app display platform)
set(SCATTER_SYSTEM_ROOMS platform)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: pass -DSOURCE_DIR=<the source tree>")
endif()
get_filename_component(srcDir "${SOURCE_DIR}/src" ABSOLUTE)
file(GLOB_RECURSE sources RELATIVE "${srcDir}" "${srcDir}/*.h" "${srcDir}/*.cpp")
list(SORT sources)

set(problems "")
set(edges "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" room "${source}")
  if(room STREQUAL source)
    list(APPEND problems "src/${source}: lies in no room (a folder under src/)")
    continue()
  endif()
  if(NOT DEFINED SCATTER_RANK_${room})
    list(APPEND problems "src/${source}: room '${room}' has no rank in cmake/check_layers.cmake")
    continue()
  endif()
  file(STRINGS "${srcDir}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*\"([^/\"]+)/[^\"]*\"")
      set(target "${CMAKE_MATCH_1}")
      if(target STREQUAL room)
        continue()
      endif()
      list(APPEND edges "${room} -> ${target}")
      if(NOT DEFINED SCATTER_RANK_${target})
        list(APPEND problems "src/${source}: includes '${target}', which is no room")
      elseif(NOT SCATTER_RANK_${target} LESS SCATTER_RANK_${room})
        list(APPEND problems
             "src/${source}: ${room} (rank ${SCATTER_RANK_${room}}) includes ${target} (rank ${SCATTER_RANK_${target}})")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<(SDL[^>]*)>")
      if(NOT room IN_LIST SCATTER_SDL_ROOMS)
        list(APPEND problems "src/${source}: ${room} includes the video layer's <${CMAKE_MATCH_1}>")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<((X11|xcb)/[^>]*|windows\\.h|direct\\.h)>")
      if(NOT room IN_LIST SCATTER_SYSTEM_ROOMS)
        list(APPEND problems "src/${source}: ${room} includes the system's <${CMAKE_MATCH_1}>")
      endif()
    endif()
  endforeach()
endforeach()

if(PRINT_GRAPH)
  list(REMOVE_DUPLICATES edges)
  list(SORT edges)
  list(LENGTH edges edgeCount)
  message("src/ include graph, ${edgeCount} folder -> folder edges:")
  foreach(edge IN LISTS edges)
    message("  ${edge}")
  endforeach()
endif()

if(problems)
  list(LENGTH problems count)
  string(REPLACE ";" "\n  " text "${problems}")
  message(FATAL_ERROR "check_layers: ${count} include(s) against the layers:\n  ${text}")
endif()
message(STATUS "check_layers: every include of src/ runs downwards")
