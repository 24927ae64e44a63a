# What `cmake --install` puts into a prefix, and the archives cpack makes of
# it. Every run path is relative to $ORIGIN, and the package files find the
# prefix from where they lie, so an installed tree may be moved whole.
install(FILES ${PROJECT_SOURCE_DIR}/include/rasflt/rasflt.h
              ${PROJECT_SOURCE_DIR}/include/rasflt/hostkern.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rasflt)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/rasinfo.c ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/samples/rings.ras DESTINATION ${CMAKE_INSTALL_DOCDIR}/samples)

if(WIN32)
  # The DLLs and their import libraries made from the export tables (the
  # linker's own lack the decorated names of the __stdcall entry points).
  install(TARGETS rasflt hostkern RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}/linker COMPONENT linker EXCLUDE_FROM_ALL)
  string(REGEX REPLACE "\\.dll$" "" kernel_name "${RASFLT_HOST_KERNEL_DLL}")
  install(FILES ${CMAKE_BINARY_DIR}/lib/librasflt.dll.a ${CMAKE_BINARY_DIR}/lib/lib${kernel_name}.dll.a
          DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(TARGET rastool)
    install(TARGETS rastool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
else()
  # The two libraries, their CMake package (rasflt::rasflt, rasflt::hostkern)
  # and rasflt.pc.
  install(TARGETS rasflt hostkern EXPORT rasfltTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/rasflt)
  install(EXPORT rasfltTargets NAMESPACE rasflt:: DESTINATION ${config_dir})
  include(CMakePackageConfigHelpers)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/rasfltConfig.cmake.in
    ${CMAKE_BINARY_DIR}/rasfltConfig.cmake INSTALL_DESTINATION ${config_dir})
  # The soname carries the major version: any 0.x reads the same records.
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/rasfltConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/rasfltConfig.cmake ${CMAKE_BINARY_DIR}/rasfltConfigVersion.cmake
          DESTINATION ${config_dir})

  # rasflt.pc finds the prefix from its own folder (pkg-config's pcfiledir).
  file(RELATIVE_PATH RASFLT_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" RASFLT_PC_TO_PREFIX "${RASFLT_PC_TO_PREFIX}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/rasflt.pc.in ${CMAKE_BINARY_DIR}/rasflt.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/rasflt.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

  if(TARGET rastool)
    # rastool finds libhostkern through its run path and the module by
    # looking in the same folders, relative to itself: the library folder
    # of the prefix, or its own (as in the build tree).
    file(RELATIVE_PATH lib_from_bin /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
    set_target_properties(rastool PROPERTIES INSTALL_RPATH "$ORIGIN/${lib_from_bin};$ORIGIN")
    target_compile_definitions(refhost PRIVATE RASFLT_LIB_FROM_BIN="${lib_from_bin}")
    install(TARGETS rastool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endif()

# Relocatable archives of the installed tree (`cpack --preset release`).
set(CPACK_PACKAGE_NAME rasflt)
set(CPACK_PACKAGE_VENDOR rasflt)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR TGZ ZIP)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGE_FILE_NAME rasflt-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
include(CPack)
