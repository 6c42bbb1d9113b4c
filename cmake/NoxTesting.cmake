# GoogleTest from Debian's source package, built with the target's compiler
# (the same sources serve mingw and the host).
set(NOX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${NOX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Test support: platform work that tests need beside the library (writing the
# registry, test folders, starting processes) and portable helpers.
file(GLOB NOX_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/platform/testing/*.cpp
  ${CMAKE_SOURCE_DIR}/platform/testing/${NOX_PLATFORM}/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(nox_test_support STATIC ${NOX_TEST_SUPPORT_SOURCES})
nox_warnings(nox_test_support)
target_include_directories(nox_test_support PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(nox_test_support PUBLIC nox_static GTest::gtest)
if(WIN32)
  target_link_libraries(nox_test_support PUBLIC advapi32)
endif()

# nox_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [ENV <VAR=value...>]
#               [LOCKS <resources...>] [JAPANESE] [TIMEOUT <seconds>])
#
# One GoogleTest program, registered as one CTest test <name>. JAPANESE adds a
# second run, <name>.ja, under a Japanese locale: Wine then gives the process
# the ANSI code page 932, and the POSIX layer derives the same from LC_ALL.
# LOCKS names shared resources that tests must not use at the same time (on
# Windows the registry and the log server's pipe name are machine-wide):
# "registry", "logpipe".
function(nox_add_gtest name)
  cmake_parse_arguments(T "JAPANESE" "TIMEOUT" "SOURCES;LIBS;ENV;LOCKS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  nox_warnings(${name})
  target_link_libraries(${name} PRIVATE nox_test_support GTest::gtest_main ${T_LIBS})

  set(data ${CMAKE_BINARY_DIR}/testdata/${name})
  set(env
    NOX_TEST_DATA=${data}
    NOX_REGISTRY_FILE=${data}/registry.reg
    NOX_PIPE_DIR=${data}/pipes
    NOX_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    ${T_ENV})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()

  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${env};LC_ALL=C.UTF-8;NOX_ANSI_CODEPAGE=1252"
    TIMEOUT ${T_TIMEOUT})
  if(T_LOCKS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()

  if(T_JAPANESE)
    add_test(NAME ${name}.ja COMMAND ${name})
    set_tests_properties(${name}.ja PROPERTIES
      ENVIRONMENT "${env};LC_ALL=ja_JP.UTF-8;NOX_TEST_LOCALE=ja"
      TIMEOUT ${T_TIMEOUT})
    if(T_LOCKS)
      set_tests_properties(${name}.ja PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
    endif()
  endif()
endfunction()
