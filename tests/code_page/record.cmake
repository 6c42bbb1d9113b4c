# The code page record's fixture (windows_code_pages.tar.xz, beside this
# file), run by CTest with cmake -P:
#   -DACTION=unpack  -DFIXTURE=<archive> -DOUT=<folder>
#       unpacks the record into <folder>/windows-code-pages.txt.
#   -DACTION=check   -DFIXTURE=<archive> -DOUT=<folder> -DRECORD=<file>
#       unpacks it and compares it with the record <file> that this run of
#       Windows (Wine) wrote; differences fail with the way to regenerate.
#   -DACTION=pack    -DFIXTURE=<archive> -DRECORD=<file>
#       replaces the fixture with <file> (the target code_page_record_fixture
#       of the win32 build).
set(name windows-code-pages.txt)
if(ACTION STREQUAL "pack")
  get_filename_component(folder ${RECORD} DIRECTORY)
  get_filename_component(file ${RECORD} NAME)
  if(NOT file STREQUAL name)
    file(COPY_FILE ${RECORD} ${folder}/${name})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar cJf ${FIXTURE} ${name}
    WORKING_DIRECTORY ${folder} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot write ${FIXTURE}")
  endif()
  message(STATUS "code page record: ${FIXTURE} now holds ${RECORD}")
  return()
endif()

file(REMOVE ${OUT}/${name})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${FIXTURE}
  WORKING_DIRECTORY ${OUT} RESULT_VARIABLE failed)
if(failed OR NOT EXISTS ${OUT}/${name})
  message(FATAL_ERROR "cannot unpack ${FIXTURE}")
endif()
if(ACTION STREQUAL "check")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${RECORD} ${OUT}/${name}
    RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "the code pages of this Windows (Wine) differ from the committed "
      "record ${FIXTURE}. When the new conversions are right, regenerate it: "
      "cmake --build build/win32 --target code_page_record_fixture")
  endif()
  message(STATUS "code page record: this Windows converts as the committed record says")
endif()
