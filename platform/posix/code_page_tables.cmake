# The POSIX code page tables, generated at build time from Python's codecs
# (code_page_tables.py) into the build tree and compiled into the library.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(NOX_CODE_PAGE_TABLES ${CMAKE_BINARY_DIR}/generated/code_page_tables.cpp)
add_custom_command(OUTPUT ${NOX_CODE_PAGE_TABLES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/platform/posix/code_page_tables.py
    ${NOX_CODE_PAGE_TABLES}
  DEPENDS ${PROJECT_SOURCE_DIR}/platform/posix/code_page_tables.py
  COMMENT "Generating the code page tables from Python's codecs"
  VERBATIM)
target_sources(nox_objects PRIVATE ${NOX_CODE_PAGE_TABLES})
