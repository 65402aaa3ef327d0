# Runs at the end of an install outside the package (install(SCRIPT)):
# writes the files this install put under its prefix, and the list itself
# last, one absolute path a line, to PREFIX/SCATTER_MANIFEST. Under a
# DESTDIR the paths are those the files will have once the staged tree is
# in place.
set(manifest "${CMAKE_INSTALL_PREFIX}/${SCATTER_MANIFEST}")
set(destdir "$ENV{DESTDIR}")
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
message(STATUS "Listing the installed files: ${destdir}${manifest}")
file(WRITE "${destdir}${manifest}" "${lines}")
