# SPDX-License-Identifier: MIT
# Run by cpack on the staged tree before each package is made (see
# cmake/install.cmake). For the Debian packages: rastool's copyright file,
# the manual pages compressed, and no run paths (the libraries lie in a folder the loader
# searches; the $ORIGIN paths serve only trees that may be moved).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
# rastool's copyright file says it is a combined work under the GPL where it
# was built with libimagequant (whose licence text comes with it then).
file(GLOB gpl_texts "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/tool/usr/share/doc/*/COPYING.GPL-3")
if(gpl_texts)
  file(GLOB copyrights "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/tool/usr/share/doc/rastool/copyright")
  foreach(copyright IN LISTS copyrights)
    configure_file("${CPACK_RASFLT_GPL_COPYRIGHT}" "${copyright}" COPYONLY)
  endforeach()
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(pages ${files})
list(FILTER pages INCLUDE REGEX "/share/man/man[1-9]/[^/]+\\.[1-9]$")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress ${page}")
  endif()
endforeach()
list(REMOVE_ITEM files ${pages})
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    file(RPATH_REMOVE FILE "${file}")
  endif()
endforeach()
