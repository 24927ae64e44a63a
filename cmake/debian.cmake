# SPDX-License-Identifier: MIT
# `cpack -G DEB` (from the release preset): the packages a distribution
# would make of the install's four components,
#   librasflt0     lib      the module, librasflt.so.0
#   libhostkern0   kernel   the stand-in host kernel, libhostkern.so.0
#   librasflt-dev  dev      headers, .so links, CMake package, .pc files,
#                           examples and the sample
#   rastool        tool     the command line and its manual page
# each with its copyright file and changelog, the libraries with shlibs and
# the ldconfig trigger, dependencies from dpkg-shlibdeps plus the exact
# versions of the packages built here. cmake/cpack_prebuild.cmake compresses
# the manual page and drops the run paths that only relocatable trees need.
set(RASFLT_DEB_MAINTAINER "The rasflt authors <rasflt@example.org>" CACHE STRING
    "Maintainer field of the Debian packages")
set(RASFLT_DEB_RELEASE 1 CACHE STRING "Debian revision of the packages")

set(CPACK_DEB_COMPONENT_INSTALL ON)
# The plugins' packages: cmake/plugin_packages.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/plugin_packages.cmake)
set(CPACK_COMPONENTS_ALL lib kernel dev tool ${RASFLT_PLUGIN_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RASFLT_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${RASFLT_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SOURCE rasflt)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# No -dbgsym packages: the release build has no debug information, and
# those of CMake 3.25's generator fail lintian (md5sums naming the staging
# folder, no copyright file).

set(deb_version "${PROJECT_VERSION}-${RASFLT_DEB_RELEASE}")
set(CPACK_DEBIAN_LIB_PACKAGE_NAME librasflt0)
set(CPACK_DEBIAN_KERNEL_PACKAGE_NAME libhostkern0)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME librasflt-dev)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME rastool)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_KERNEL_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION graphics)
# librasflt.so.0 needs libhostkern.so.0, whose shlibs dpkg-shlibdeps cannot
# see while both are being built: the dependencies among our packages are
# given here; the private folders let it find the library at all.
set(CPACK_DEBIAN_LIB_PACKAGE_DEPENDS "libhostkern0 (= ${deb_version})")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "librasflt0 (= ${deb_version}), libhostkern0 (= ${deb_version})")
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "librasflt0 (= ${deb_version}), libhostkern0 (= ${deb_version})")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../kernel/usr/${CMAKE_INSTALL_LIBDIR}
    ../lib/usr/${CMAKE_INSTALL_LIBDIR})

set(CPACK_DEBIAN_LIB_DESCRIPTION "Sun raster file-format filter module
An imaging host loads the rasflt module as a shared library and reads and
writes Sun raster images through three entry points, fltInfo, fltLoad and
fltSave, using the host's own kernel services for every file access and
every byte of memory.
.
This package holds the module, librasflt.so.0.")
set(CPACK_DEBIAN_KERNEL_DESCRIPTION "stand-in host kernel for the rasflt filter module
The rasflt filter module reaches files and memory only through nine host
kernel services. This package holds the stand-in kernel library,
libhostkern.so.0, over the C library: the module needs it, and a host
without a kernel of its own uses it.")
set(CPACK_DEBIAN_DEV_DESCRIPTION "Sun raster file-format filter module (development files)
The public C headers of the rasflt module (the records, the callbacks and
their contracts, the host kernel services), the .so links, the CMake
package (find_package(rasflt)), the pkg-config files rasflt and
rasflt-module, and example hosts in C.")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "convert and inspect Sun raster files
rastool is the rasflt filter module's reference host: it decodes Sun raster
files to PNG and PNM, encodes PNG and PNM to Sun raster at any depth the
format has, and reports what a file's header says and where a file departs
from the format.")

# The Debian files of each package, only in the packages (EXCLUDE_FROM_ALL:
# neither a plain install nor the archives carry them).
find_program(RASFLT_GZIP gzip)
string(TIMESTAMP deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" license_text "${license_text}")
string(REGEX REPLACE "\n+$" "" license_text "${license_text}")
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REGEX REPLACE "\n" "\n " license_text " ${license_text}")
string(REGEX REPLACE "^Copyright (\\(c\\) )?" "" copyright_holder "${RASFLT_COPYRIGHT}")
# A rastool built with libimagequant is a combined work under the GPL (tool/
# then installs the GPL text as COPYING.GPL-3): cmake/cpack_prebuild.cmake
# puts this copyright file in place of the plain one where it finds it.
set(tool_note "Comment: rastool links libimagequant, which is under GPL-3.0-or-later, so
 the rastool binary is distributed under GPL-3.0-or-later as a combined work.
 On Debian systems the text of the GPL version 3 is in
 /usr/share/common-licenses/GPL-3.
")
set(CPACK_RASFLT_GPL_COPYRIGHT ${CMAKE_BINARY_DIR}/debian/rastool/copyright.gpl)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(dir ${CMAKE_BINARY_DIR}/debian/${package})
  foreach(variant copyright copyright.gpl)
    set(note "")
    if(variant STREQUAL "copyright.gpl")
      if(NOT component STREQUAL "tool")
        continue()
      endif()
      set(note "${tool_note}")
    endif()
    file(CONFIGURE OUTPUT ${dir}/${variant} CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: rasflt

Files: *
Copyright: ${copyright_holder}
License: Expat
${note}
License: Expat
${license_text}
" @ONLY)
  endforeach()
  file(CONFIGURE OUTPUT ${dir}/changelog.Debian CONTENT
"rasflt (${deb_version}) unstable; urgency=medium

  * Version ${PROJECT_VERSION}, packaged by the project's build.

 -- ${RASFLT_DEB_MAINTAINER}  ${deb_date}
" @ONLY)
  if(RASFLT_GZIP)
    execute_process(COMMAND ${RASFLT_GZIP} -9nf ${dir}/changelog.Debian)
  endif()
  install(FILES ${dir}/copyright ${dir}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# The libraries activate the ldconfig trigger.
file(WRITE ${CMAKE_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/triggers)
set(CPACK_DEBIAN_KERNEL_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/triggers)
