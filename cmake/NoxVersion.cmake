# The version lives in project() only. nox_version.h, the SONAME of
# libnox.so and the VERSIONINFO resource of each Windows binary take it from
# there.
set(NOX_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated/include)
configure_file(${PROJECT_SOURCE_DIR}/cmake/nox_version.h.in
  ${NOX_GENERATED_INCLUDE_DIR}/nox_version.h @ONLY)

# The generated header for the programs beside the library.
add_library(nox_version INTERFACE)
target_include_directories(nox_version INTERFACE ${NOX_GENERATED_INCLUDE_DIR})

# nox_version_resource(<target> <description>)
#
# Gives <target> the version header and, on Windows, a VERSIONINFO resource
# from packaging/version.rc.in. windres runs as a command of its own, so that
# the C and C++ flags of the target never reach it.
function(nox_version_resource target description)
  target_link_libraries(${target} PRIVATE nox_version)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(NOX_RC_FILETYPE 0x1)
  else()
    set(NOX_RC_FILETYPE 0x2)
  endif()
  set(NOX_RC_DESCRIPTION "${description}")
  set(NOX_RC_TARGET ${target})
  set(dir ${CMAKE_BINARY_DIR}/generated/version)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/version.rc.in ${dir}/${target}.rc.in @ONLY)
  file(GENERATE OUTPUT ${dir}/${target}.rc INPUT ${dir}/${target}.rc.in)
  set(object ${dir}/${target}.res.obj)
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${dir}/${target}.rc -o ${object}
    DEPENDS ${dir}/${target}.rc ${PROJECT_SOURCE_DIR}/packaging/version.rc.in
    COMMENT "VERSIONINFO for ${target}")
  # The command belongs to this folder, the target may live in another: a
  # target here makes the object, the binary's folder is told it is made.
  add_custom_target(${target}_versioninfo DEPENDS ${object})
  add_dependencies(${target} ${target}_versioninfo)
  set_source_files_properties(${object} TARGET_DIRECTORY ${target}
    PROPERTIES GENERATED TRUE EXTERNAL_OBJECT TRUE)
  target_sources(${target} PRIVATE ${object})
endfunction()
