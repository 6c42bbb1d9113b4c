# The exported set of nox.dll and libnox.so is written down in one file,
# packaging/nox.exports; the symbol check (tests/exports) holds both
# libraries to it. Its C names ("c" lines) make nox.def, with which nox.dll
# is linked (the C functions leave it undecorated) and from which
# llvm-dlltool makes lib/nox.lib, the import library for MSVC's linker.
set(NOX_EXPORTS_FILE ${PROJECT_SOURCE_DIR}/packaging/nox.exports)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NOX_EXPORTS_FILE})
file(STRINGS ${NOX_EXPORTS_FILE} nox_export_lines REGEX "^c[ \t]+")
set(NOX_C_EXPORTS "")
foreach(line ${nox_export_lines})
  string(REGEX REPLACE "^c[ \t]+([A-Za-z0-9_]+).*" "\\1" name "${line}")
  list(APPEND NOX_C_EXPORTS ${name})
endforeach()

if(WIN32)
  set(NOX_DEF_FILE ${CMAKE_BINARY_DIR}/generated/nox.def)
  list(JOIN NOX_C_EXPORTS "\n  " nox_def_names)
  file(CONFIGURE OUTPUT ${NOX_DEF_FILE} CONTENT "LIBRARY nox.dll\nEXPORTS\n  ${nox_def_names}\n" @ONLY)
  target_sources(nox PRIVATE ${NOX_DEF_FILE})

  find_program(NOX_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
  set(NOX_MSVC_IMPORT_LIBRARY ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/nox.lib)
  add_custom_command(OUTPUT ${NOX_MSVC_IMPORT_LIBRARY}
    COMMAND ${NOX_LLVM_DLLTOOL} -m i386 -D nox.dll -d ${NOX_DEF_FILE} -l ${NOX_MSVC_IMPORT_LIBRARY}
    DEPENDS ${NOX_DEF_FILE}
    COMMENT "nox.lib for MSVC's linker")
  add_custom_target(nox_msvc_import_library ALL DEPENDS ${NOX_MSVC_IMPORT_LIBRARY})
  add_dependencies(nox_msvc_import_library nox)
endif()

if(NOT WIN32)
  # libnox.so exports the list's C names and POSIX lines and hides the rest:
  # a template of the standard library that the compiler instantiated in
  # nox (std::vector<std::string>'s growth, say) stays inside.
  file(STRINGS ${NOX_EXPORTS_FILE} nox_posix_lines REGEX "^posix[ \t]+")
  set(nox_global "")
  foreach(name ${NOX_C_EXPORTS})
    string(APPEND nox_global "    ${name};\n")
  endforeach()
  foreach(line ${nox_posix_lines})
    string(REGEX REPLACE "^posix[ \t]+([^ \t]+).*" "\\1" name "${line}")
    string(APPEND nox_global "    ${name};\n")
  endforeach()
  set(NOX_VERSION_SCRIPT ${CMAKE_BINARY_DIR}/generated/libnox.map)
  file(CONFIGURE OUTPUT ${NOX_VERSION_SCRIPT}
    CONTENT "{\n  global:\n${nox_global}  local:\n    *;\n};\n" @ONLY)
  target_link_options(nox PRIVATE -Wl,--version-script=${NOX_VERSION_SCRIPT})
  set_property(TARGET nox APPEND PROPERTY LINK_DEPENDS ${NOX_VERSION_SCRIPT})
endif()
