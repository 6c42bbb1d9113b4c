# GoogleTest from Debian's source package, built with the target's compiler
# (the same sources serve mingw and the host).
set(NOX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${NOX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Test support: platform work that tests need beside the library (writing the
# registry, test folders, starting processes) and portable helpers.
file(GLOB NOX_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/platform/testing/*.cpp
  ${PROJECT_SOURCE_DIR}/platform/testing/${NOX_PLATFORM}/*.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
add_library(nox_test_support STATIC ${NOX_TEST_SUPPORT_SOURCES})
nox_warnings(nox_test_support)
target_include_directories(nox_test_support PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(nox_test_support PUBLIC nox_static GTest::gtest)
if(WIN32)
  target_link_libraries(nox_test_support PUBLIC advapi32)
endif()

# What runs under each sanitizer, decided here alone by CTest label: a
# program or run with a label that the build leaves out is neither built nor
# registered in it. The labels:
#   replaces_new     the program links the failing operator new
#                    (tests/support/failing_new/); ThreadSanitizer's runtime
#                    defines operator new itself
#   replaces_malloc  the program puts its own malloc before the C library's;
#                    the sanitizers own the heap
#   address_limit    the program lowers its address-space limit; the
#                    sanitizers reserve more than any such limit
#   valgrind         a run under valgrind, which owns the heap as the
#                    sanitizers do
#   browser          the browser check, which drives the plain builds'
#                    programs of both targets itself
#   release          checks of what ships (the hardening, the installed SDK),
#                    which the sanitizer builds are not
set(NOX_LABELS_LEFT_OUT "")
if(NOX_SANITIZE)
  set(NOX_LABELS_LEFT_OUT replaces_malloc address_limit valgrind browser release)
elseif(NOX_TSAN)
  set(NOX_LABELS_LEFT_OUT replaces_new replaces_malloc address_limit valgrind browser release)
endif()

# nox_left_out(<var> <labels...>): <var> is TRUE when this build leaves out
# any of the labels.
function(nox_left_out var)
  set(out FALSE)
  foreach(label ${ARGN})
    if(label IN_LIST NOX_LABELS_LEFT_OUT)
      set(out TRUE)
    endif()
  endforeach()
  set(${var} ${out} PARENT_SCOPE)
endfunction()

# The one failing operator new (support/failing_new/failing_new.h), an object
# library so that its definitions go into each program whole.
add_library(nox_failing_new OBJECT ${PROJECT_SOURCE_DIR}/tests/support/failing_new/failing_new.cpp)
nox_warnings(nox_failing_new)
target_include_directories(nox_failing_new PUBLIC ${PROJECT_SOURCE_DIR}/tests)

# Valgrind for the VALGRIND runs of the native build, with the suppressions of
# false reports from the system's own libraries.
find_program(NOX_VALGRIND valgrind)
set(NOX_VALGRIND_RUNS OFF)
nox_left_out(valgrind_left_out valgrind)
if(NOT WIN32 AND NOT valgrind_left_out AND NOX_VALGRIND)
  set(NOX_VALGRIND_RUNS ON)
endif()
set(NOX_VALGRIND_COMMAND ${NOX_VALGRIND} --quiet --error-exitcode=99 --leak-check=full
  --errors-for-leak-kinds=definite,indirect
  --suppressions=${PROJECT_SOURCE_DIR}/tests/valgrind.supp)

# nox_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [ENV <VAR=value...>]
#               [LOCKS <resources...>] [JAPANESE] [VALGRIND [VALGRIND_ARGS <args...>]]
#               [TIMEOUT <seconds>] [REPLACES_NEW] [LABELS <labels...>])
#
# One GoogleTest program, registered as the CTest test <name>. JAPANESE adds a
# run <name>.ja under a Japanese locale: Wine then gives the process the ANSI
# code page 932, and the POSIX layer derives the same from LC_ALL. VALGRIND
# adds a run <name>.valgrind under valgrind in the native build without
# sanitizers: an invalid access, or memory lost or released twice, fails it.
# LOCKS names shared resources that tests must not use at the same time (on
# Windows the registry and the log server's pipe name are machine-wide):
# "registry", "logpipe". REPLACES_NEW links the failing operator new and adds
# the label replaces_new; LABELS adds labels of the list above (the program
# is left out of a build that leaves out any of them). Every run has a data
# folder of its own.
function(nox_add_gtest name)
  cmake_parse_arguments(T "JAPANESE;VALGRIND;REPLACES_NEW" "TIMEOUT"
    "SOURCES;LIBS;ENV;LOCKS;VALGRIND_ARGS;LABELS" ${ARGN})
  if(T_REPLACES_NEW)
    list(APPEND T_LABELS replaces_new)
    list(APPEND T_LIBS nox_failing_new)
  endif()
  nox_left_out(left_out ${T_LABELS})
  if(left_out)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  nox_warnings(${name})
  target_link_libraries(${name} PRIVATE nox_test_support GTest::gtest_main ${T_LIBS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()

  # The program's target name as the command, so that CMake puts Wine in front
  # of it in the cross build.
  nox_add_test_run(${name} "${NOX_TEST_DEFAULT_LOCALE}" ${name})
  if(T_JAPANESE)
    nox_add_test_run(${name}.ja "LC_ALL=ja_JP.UTF-8;NOX_TEST_LOCALE=ja" ${name})
  endif()
  if(T_VALGRIND AND NOX_VALGRIND_RUNS)
    nox_add_test_run(${name}.valgrind "${NOX_TEST_DEFAULT_LOCALE}"
      ${NOX_VALGRIND_COMMAND} ${T_VALGRIND_ARGS} $<TARGET_FILE:${name}>)
    set_property(TEST ${name}.valgrind APPEND PROPERTY LABELS valgrind)
  endif()
endfunction()

# The locale of a run that asks for none: C.UTF-8 with the ANSI code page 1252.
set(NOX_TEST_DEFAULT_LOCALE "LC_ALL=C.UTF-8;NOX_ANSI_CODEPAGE=1252")

# nox_test_environment(<var> <test> [<VAR=value>...]): the one environment of
# a test run, into <var>: its own data folder (NOX_TEST_DATA, under
# testdata/<test>) with the registry file and the pipe folder in it, the
# programs' folder (NOX_BIN_DIR), then the given settings (a locale, the
# test's own). Tests registered by hand take theirs from here too.
function(nox_test_environment var test)
  set(data ${CMAKE_BINARY_DIR}/testdata/${test})
  set(${var} "NOX_TEST_DATA=${data};NOX_REGISTRY_FILE=${data}/registry.reg;\
NOX_PIPE_DIR=${data}/pipes;NOX_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY};${ARGN}" PARENT_SCOPE)
endfunction()

# One CTest run <test> of the command that follows, with the locale settings
# <locale_env> and the caller's T_ENV, T_LOCKS and T_TIMEOUT.
function(nox_add_test_run test locale_env)
  add_test(NAME ${test} COMMAND ${ARGN})
  nox_test_environment(environment ${test} ${T_ENV} ${locale_env})
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT ${T_TIMEOUT})
  if(T_LOCKS)
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()
  if(T_LABELS)
    set_tests_properties(${test} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
