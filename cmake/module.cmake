# The module: one object library that the tests link directly, and the thin
# shells that ship it (librasflt.so, rasflt.dll).

add_library(rasflt_objects OBJECT
  filter/entry_points.cpp
  raster/byterun.cpp
  raster/probe.cpp
  transfer/load.cpp
  transfer/save.cpp)
target_include_directories(rasflt_objects PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(rasflt_objects PRIVATE RASFLT_BUILDING_MODULE)
target_compile_options(rasflt_objects PRIVATE -fno-exceptions -fno-rtti)
set_target_properties(rasflt_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

add_library(rasflt SHARED $<TARGET_OBJECTS:rasflt_objects>)
target_include_directories(rasflt INTERFACE ${PROJECT_SOURCE_DIR}/include)

if(WIN32)
  # The host kernel is imported by export number only, from an import
  # library made from our own definitions.
  configure_file(${PROJECT_SOURCE_DIR}/host/hostkern-import.def.in
                 ${CMAKE_BINARY_DIR}/hostkern-import.def @ONLY)
  find_program(RASFLT_DLLTOOL NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-dlltool i686-w64-mingw32-dlltool dlltool REQUIRED)
  set(import_lib ${CMAKE_BINARY_DIR}/lib/libhostkern_import.a)
  add_custom_command(OUTPUT ${import_lib}
    COMMAND ${RASFLT_DLLTOOL} --input-def ${CMAKE_BINARY_DIR}/hostkern-import.def
            --output-lib ${import_lib}
    DEPENDS ${CMAKE_BINARY_DIR}/hostkern-import.def
    COMMENT "Import library for ${RASFLT_HOST_KERNEL_DLL} (by ordinal)")
  add_custom_target(hostkern_import DEPENDS ${import_lib})
  add_dependencies(rasflt hostkern_import)
  target_sources(rasflt PRIVATE filter/dllmain.cpp filter/rasflt.def)
  target_compile_options(rasflt PRIVATE -fno-exceptions -fno-rtti)
  target_link_libraries(rasflt PRIVATE ${import_lib} kernel32)
  target_link_options(rasflt PRIVATE -Wl,--kill-at)
  set_target_properties(rasflt PROPERTIES PREFIX "" OUTPUT_NAME rasflt)
else()
  target_link_libraries(rasflt PRIVATE hostkern)
  # Every symbol resolved at link time, but for a sanitised build, whose
  # run-time comes with the program that loads the module.
  if(NOT RASFLT_SANITIZE AND NOT RASFLT_TSAN)
    target_link_options(rasflt PRIVATE -Wl,--no-undefined)
  endif()
endif()
