# SPDX-License-Identifier: MIT
# Run by `cmake --install` (from cmake/install.cmake): writes rasflt.pc and
# rasflt-module.pc into <prefix>/<libdir>/pkgconfig. Their prefix is the
# install prefix, written out, where the tree is staged for a package
# (DESTDIR set) or installed under a system prefix (/usr, /usr/local), so
# that pkgconf drops its system folders from the flags; elsewhere it is
# found from the .pc file's own folder (${pcfiledir}), so that the tree may
# be moved whole. `pkgconf --define-prefix` relocates either form.
#
# Expects RASFLT_PC_TEMPLATES, RASFLT_PC_TO_PREFIX, CMAKE_INSTALL_LIBDIR,
# CMAKE_INSTALL_INCLUDEDIR, PROJECT_DESCRIPTION and PROJECT_VERSION.
string(REGEX REPLACE "/+$" "" prefix "${CMAKE_INSTALL_PREFIX}")
if(NOT "$ENV{DESTDIR}" STREQUAL "" OR prefix MATCHES "^(/usr|/usr/local)?$")
  set(RASFLT_PC_PREFIX "${prefix}")
else()
  set(RASFLT_PC_PREFIX "\${pcfiledir}/${RASFLT_PC_TO_PREFIX}")
endif()
set(pc_dir "$ENV{DESTDIR}${prefix}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
foreach(name rasflt rasflt-module)
  message(STATUS "Installing: ${pc_dir}/${name}.pc")
  configure_file(${RASFLT_PC_TEMPLATES}/${name}.pc.in ${pc_dir}/${name}.pc @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${pc_dir}/${name}.pc)
endforeach()
