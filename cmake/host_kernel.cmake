# SPDX-License-Identifier: MIT
# The Win32 host kernel library's .def files and import libraries, all made
# from the one list host/kernel_services.txt.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/host/kernel_services.txt)
find_program(RASFLT_DLLTOOL NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-dlltool dlltool REQUIRED)
# The COFF import libraries for MSVC's linker (and lld-link) come from LLVM's
# dlltool (Debian package llvm).
find_program(RASFLT_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14
             REQUIRED)

# rasflt_kernel_def(<def-file> [BY_NUMBER] [STAND_IN])
# Writes the definitions of ${RASFLT_HOST_KERNEL_DLL}: every service with its
# export number and its stdcall-decorated name; BY_NUMBER marks each NONAME,
# so that whoever imports through it does so by number only. STAND_IN adds
# the stand-in kernel's own exports (those marked stand-in).
function(rasflt_kernel_def def_file)
  cmake_parse_arguments(arg "BY_NUMBER;STAND_IN" "" "" ${ARGN})
  file(STRINGS ${PROJECT_SOURCE_DIR}/host/kernel_services.txt services REGEX "^[0-9]")
  set(text "; Written by the build from host/kernel_services.txt.\n")
  string(APPEND text "LIBRARY ${RASFLT_HOST_KERNEL_DLL}\nEXPORTS\n")
  foreach(service IN LISTS services)
    if(NOT service MATCHES "^([0-9]+) +([A-Za-z]+) +([0-9]+)( +stand-in)?$")
      message(FATAL_ERROR "host/kernel_services.txt: cannot read '${service}'")
    endif()
    if(CMAKE_MATCH_4 AND NOT arg_STAND_IN)
      continue()
    endif()
    string(APPEND text "  ${CMAKE_MATCH_2}@${CMAKE_MATCH_3} @${CMAKE_MATCH_1}")
    if(arg_BY_NUMBER)
      string(APPEND text " NONAME")
    endif()
    string(APPEND text "\n")
  endforeach()
  file(CONFIGURE OUTPUT ${def_file} CONTENT "${text}" @ONLY)
endfunction()

# rasflt_dlltool_command(<def-file> <library>)
# The build command that makes the import library <library> from <def-file>.
# Callers reference the decorated stdcall names; the DLLs export plain ones,
# and --kill-at joins the two.
function(rasflt_dlltool_command def_file library)
  get_filename_component(name ${library} NAME)
  add_custom_command(OUTPUT ${library}
    COMMAND ${RASFLT_DLLTOOL} --kill-at --input-def ${def_file} --output-lib ${library}
    DEPENDS ${def_file}
    COMMENT "Import library ${name}")
endfunction()

# rasflt_kernel_import_library(<target> <library> [BY_NUMBER] [STAND_IN])
# An import library for ${RASFLT_HOST_KERNEL_DLL}, made from the definitions
# above (with the same options), and an interface target <target> that
# links it.
function(rasflt_kernel_import_library target library)
  cmake_parse_arguments(arg "BY_NUMBER;STAND_IN" "" "" ${ARGN})
  get_filename_component(name ${library} NAME_WE)
  set(def_file ${CMAKE_CURRENT_BINARY_DIR}/${name}.def)
  set(options "")
  foreach(option BY_NUMBER STAND_IN)
    if(arg_${option})
      list(APPEND options ${option})
    endif()
  endforeach()
  rasflt_kernel_def(${def_file} ${options})
  rasflt_dlltool_command(${def_file} ${library})
  add_custom_target(${target}_file ALL DEPENDS ${library})
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE ${library})
  add_dependencies(${target} ${target}_file)
endfunction()

# rasflt_import_library(<target> <def-file> <library>)
# A target <target>, built by default, that makes the import library
# <library> of a DLL from its .def file.
function(rasflt_import_library target def_file library)
  rasflt_dlltool_command(${def_file} ${library})
  add_custom_target(${target} ALL DEPENDS ${library})
endfunction()

# rasflt_coff_import_library(<target> <def-file> <library>)
# A target <target>, built by default, that makes the COFF import library
# <library> (MSVC's form) of a DLL from its .def file: the decorated names
# that __stdcall callers reference, each importing the DLL's plain name.
function(rasflt_coff_import_library target def_file library)
  get_filename_component(name ${library} NAME)
  add_custom_command(OUTPUT ${library}
    COMMAND ${RASFLT_LLVM_DLLTOOL} -k -m i386 -d ${def_file} -l ${library}
    DEPENDS ${def_file}
    COMMENT "COFF import library ${name}")
  add_custom_target(${target} ALL DEPENDS ${library})
endfunction()
