# SPDX-License-Identifier: MIT
# What `cmake --install` puts into a prefix, and the packages cpack makes of
# it. Every run path is relative to $ORIGIN, and the package files of an
# install outside the system prefixes find the prefix from where they lie,
# so such an installed tree may be moved whole.
#
# Every file belongs to one of four components, the Debian packages of
# `cpack -G DEB`: lib (librasflt0), kernel (libhostkern0), dev (librasflt-dev)
# and tool (rastool; tool/ installs into it by default).
install(FILES ${PROJECT_SOURCE_DIR}/include/rasflt/rasflt.h
              ${PROJECT_SOURCE_DIR}/include/rasflt/hostkern.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rasflt COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/examples/rasinfo.c ${PROJECT_SOURCE_DIR}/examples/rassave.c
              ${PROJECT_SOURCE_DIR}/examples/rascount.c ${PROJECT_SOURCE_DIR}/examples/countkern.c
              ${PROJECT_SOURCE_DIR}/examples/countkern.h
              ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/samples/rings.ras DESTINATION ${CMAKE_INSTALL_DOCDIR}/samples
        COMPONENT dev)

# The copyright line of LICENSE, for the version resources and the Debian
# copyright files.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE RASFLT_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)

if(WIN32)
  # The DLLs and their import libraries made from the export tables (the
  # linker's own lack the decorated names of the __stdcall entry points):
  # mingw's lib*.dll.a, and the COFF .lib files that MSVC's linker takes,
  # with the .def files they are made from.
  install(TARGETS rasflt hostkern RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lib
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}/linker COMPONENT linker EXCLUDE_FROM_ALL)
  string(REGEX REPLACE "\\.dll$" "" kernel_name "${RASFLT_HOST_KERNEL_DLL}")
  configure_file(${PROJECT_SOURCE_DIR}/filter/rasflt.def ${CMAKE_BINARY_DIR}/lib/rasflt.def COPYONLY)
  # The kernel's .def lists the services alone (a host builds its own kernel
  # from it); its import libraries hold the stand-in's own exports too.
  rasflt_kernel_def(${CMAKE_BINARY_DIR}/lib/${kernel_name}.def)
  rasflt_kernel_def(${CMAKE_BINARY_DIR}/lib/linker/${kernel_name}-stand-in.def STAND_IN)
  rasflt_coff_import_library(rasflt_coff ${CMAKE_BINARY_DIR}/lib/rasflt.def ${CMAKE_BINARY_DIR}/lib/rasflt.lib)
  rasflt_coff_import_library(hostkern_coff ${CMAKE_BINARY_DIR}/lib/linker/${kernel_name}-stand-in.def
                             ${CMAKE_BINARY_DIR}/lib/${kernel_name}.lib)
  install(FILES ${CMAKE_BINARY_DIR}/lib/librasflt.dll.a ${CMAKE_BINARY_DIR}/lib/lib${kernel_name}.dll.a
                ${CMAKE_BINARY_DIR}/lib/rasflt.lib ${CMAKE_BINARY_DIR}/lib/${kernel_name}.lib
                ${CMAKE_BINARY_DIR}/lib/rasflt.def ${CMAKE_BINARY_DIR}/lib/${kernel_name}.def
          DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  if(TARGET rastool)
    install(TARGETS rastool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  endif()
else()
  # The two libraries, their CMake package (rasflt::rasflt, rasflt::hostkern)
  # and the two .pc files.
  install(TARGETS rasflt EXPORT rasfltTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev)
  install(TARGETS hostkern EXPORT rasfltTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT kernel NAMELINK_COMPONENT dev)
  set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/rasflt)
  install(EXPORT rasfltTargets NAMESPACE rasflt:: DESTINATION ${config_dir} COMPONENT dev)
  include(CMakePackageConfigHelpers)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/rasfltConfig.cmake.in
    ${CMAKE_BINARY_DIR}/rasfltConfig.cmake INSTALL_DESTINATION ${config_dir})
  # The soname carries the major version: any 0.x reads the same records.
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/rasfltConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/rasfltConfig.cmake ${CMAKE_BINARY_DIR}/rasfltConfigVersion.cmake
          DESTINATION ${config_dir} COMPONENT dev)

  # rasflt.pc (the module and the stand-in kernel) and rasflt-module.pc (the
  # module alone, for a host with its own kernel) are written at install
  # time, when the prefix is known: see cmake/pkgconfig.cmake.
  file(RELATIVE_PATH pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  install(CODE "
    set(RASFLT_PC_TEMPLATES \"${PROJECT_SOURCE_DIR}/cmake\")
    set(RASFLT_PC_TO_PREFIX \"${pc_to_prefix}\")
    set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(PROJECT_DESCRIPTION \"${PROJECT_DESCRIPTION}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/pkgconfig.cmake\")" COMPONENT dev)

  if(TARGET rastool)
    # rastool finds libhostkern through its run path and the module by
    # looking in the same folders, relative to itself: the library folder
    # of the prefix, or its own (as in the build tree).
    # rastool's help says where.
    set_target_properties(rastool PROPERTIES INSTALL_RPATH "$ORIGIN/${RASFLT_LIB_FROM_BIN};$ORIGIN")
    target_compile_definitions(refhost PRIVATE RASFLT_LIB_FROM_BIN="${RASFLT_LIB_FROM_BIN}")
    target_compile_definitions(rastool_cli PRIVATE RASFLT_LIB_FROM_BIN="${RASFLT_LIB_FROM_BIN}")
    install(TARGETS rastool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  endif()
endif()

# ---- Packages ---------------------------------------------------------------
# Relocatable archives of the installed tree (`cpack --preset release`), with
# stripped binaries; and, with `cpack -G DEB`, Debian packages split by
# component (cmake/debian.cmake).
set(CPACK_PACKAGE_NAME rasflt)
set(CPACK_PACKAGE_VENDOR rasflt)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR TGZ ZIP)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGE_FILE_NAME rasflt-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_prebuild.cmake)
if(NOT WIN32)
  include(${PROJECT_SOURCE_DIR}/cmake/debian.cmake)
endif()
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT [[
# Written by the build from cmake/install.cmake: read by cpack for each
# generator. The Debian packages are staged under DESTDIR with the final
# prefix, so that the .pc files carry it; the archives stay relocatable.
if(CPACK_GENERATOR STREQUAL "DEB")
  # Each package's description starts with its own synopsis.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
]])
include(CPack)
