# Runs twice in an install outside the package (install(SCRIPT)), so that
# the install can be undone without a trace and without touching anything
# else:
#   xargs -d '\n' rm -df -- < PREFIX/SCATTER_MANIFEST
# SCATTER_INSTALL_STEP begin, before the first file: notes which of the
# folders the install writes into (SCATTER_INSTALL_FOLDERS, relative to the
# prefix, with every folder above them up to the prefix itself) do not
# exist yet, and so are made by it. Folders that an earlier install to the
# same place made, as its list says, count as made by this one too.
# SCATTER_INSTALL_STEP end, after the last file: writes the files this
# install put under its prefix, then the list itself, then the folders it
# made, deepest first, each ending in '/', one absolute path a line. `rm -d`
# takes a folder only once it is empty, so a file of the user's put there
# since keeps its folder. Under a DESTDIR the paths are those the files will
# have once the staged tree is in place.
set(manifest "${CMAKE_INSTALL_PREFIX}/${SCATTER_MANIFEST}")
set(destdir "$ENV{DESTDIR}")

if(SCATTER_INSTALL_STEP STREQUAL "begin")
  set(SCATTER_FOLDERS_MADE "")
  if(EXISTS "${destdir}${manifest}")
    file(STRINGS "${destdir}${manifest}" earlier)
    foreach(line IN LISTS earlier)
      if(line MATCHES "/$")
        list(APPEND SCATTER_FOLDERS_MADE "${line}")
      endif()
    endforeach()
  endif()
  foreach(folder IN LISTS SCATTER_INSTALL_FOLDERS)
    set(path "${CMAKE_INSTALL_PREFIX}/${folder}")
    while(NOT path STREQUAL CMAKE_INSTALL_PREFIX)
      if(NOT IS_DIRECTORY "${destdir}${path}")
        list(APPEND SCATTER_FOLDERS_MADE "${path}/")
      endif()
      get_filename_component(path "${path}" DIRECTORY)
    endwhile()
  endforeach()
  if(NOT IS_DIRECTORY "${destdir}${CMAKE_INSTALL_PREFIX}")
    list(APPEND SCATTER_FOLDERS_MADE "${CMAKE_INSTALL_PREFIX}/")
  endif()
  return()
endif()

string(LENGTH "${destdir}" destdirLength)
set(lines "")
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES manifest)
  if(destdirLength GREATER 0)
    string(FIND "${file}" "${destdir}" at)
    if(at EQUAL 0)
      string(SUBSTRING "${file}" ${destdirLength} -1 file)
    endif()
  endif()
  string(APPEND lines "${file}\n")
endforeach()
# A folder sorts after every folder above it: reversed, the deepest come
# first.
list(REMOVE_DUPLICATES SCATTER_FOLDERS_MADE)
list(SORT SCATTER_FOLDERS_MADE)
list(REVERSE SCATTER_FOLDERS_MADE)
foreach(folder IN LISTS SCATTER_FOLDERS_MADE)
  string(APPEND lines "${folder}\n")
endforeach()
message(STATUS "Listing the installed files: ${destdir}${manifest}")
file(WRITE "${destdir}${manifest}" "${lines}")

# The program is started by name only from a folder on PATH.
if(destdirLength EQUAL 0)
  set(programFolder "${CMAKE_INSTALL_PREFIX}/${SCATTER_PROGRAM_FOLDER}")
  string(REPLACE ":" ";" searched "$ENV{PATH}")
  list(TRANSFORM searched REPLACE "/+$" "")
  list(FIND searched "${programFolder}" at)
  if(at EQUAL -1)
    message(NOTICE "scatter: ${programFolder} is not on PATH; add it there (for example in ~/.profile: "
                   "PATH=\"${programFolder}:$PATH\") to start the program as `scatter`")
  endif()
endif()
