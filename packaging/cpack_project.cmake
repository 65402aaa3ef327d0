# Runs inside cpack, before the package is made (CPACK_PROJECT_CONFIG_FILE).

# A tree built without Debian's flags would make a package without the
# hardening Debian expects, with the program outside /usr/games.
if(NOT CPACK_SCATTER_DEBIAN_PACKAGE)
  message(FATAL_ERROR "this build tree does not make the package; scripts/package.sh builds it")
endif()

# Every time stamp in the package (files, folders, the archive members) is
# SOURCE_DATE_EPOCH: the date of the changelog's latest entry, so that two
# builds of one source give the same file, whether the tree has its git
# history or not. A caller's own value wins.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(
    COMMAND dpkg-parsechangelog -l "${CPACK_SCATTER_SOURCE_DIR}/packaging/changelog" -S Timestamp
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "no time for the package's files: dpkg-parsechangelog read none from packaging/changelog; set SOURCE_DATE_EPOCH")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
