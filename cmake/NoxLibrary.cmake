# The library's objects are compiled once and linked twice: into the static
# library that the tests link (they reach internal functions and the test
# call table), and into the shared library that CGI programs load.
file(GLOB NOX_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/http/*.cpp
  ${PROJECT_SOURCE_DIR}/net/*.cpp
  ${PROJECT_SOURCE_DIR}/charset/*.cpp
  ${PROJECT_SOURCE_DIR}/log/*.cpp
  ${PROJECT_SOURCE_DIR}/capi/*.cpp
  ${PROJECT_SOURCE_DIR}/platform/*.cpp
  ${PROJECT_SOURCE_DIR}/platform/${NOX_PLATFORM}/*.cpp)

set(NOX_PUBLIC_HEADERS
  ${PROJECT_SOURCE_DIR}/http/cgi_HTTPAccess.h
  ${PROJECT_SOURCE_DIR}/charset/OutputStreamConverter.h
  ${PROJECT_SOURCE_DIR}/capi/nox.h
  ${PROJECT_SOURCE_DIR}/platform/nox_api.h
  ${NOX_GENERATED_INCLUDE_DIR}/nox_version.h)

# The contract between the library and its sibling webfetch.dll: the one
# header that both build against (webfetch/include/webfetch/abi.h). Nothing
# else of webfetch/ is on the library's include path.
add_library(webfetch_abi INTERFACE)
target_include_directories(webfetch_abi INTERFACE ${PROJECT_SOURCE_DIR}/webfetch/include)
# The contract's one piece of code: the host syntax (webfetch/host_syntax.h)
# by which webfetch.dll takes a URL's host, the fetch refuses a host argument
# and the log server reads a syslog URL. The three link it, so that one
# source decides for all.
add_library(webfetch_host_syntax STATIC ${PROJECT_SOURCE_DIR}/webfetch/host_syntax.cpp)
nox_warnings(webfetch_host_syntax)
target_link_libraries(webfetch_host_syntax PUBLIC webfetch_abi)
if(NOT WIN32)
  # Linked into webfetch.dll and libnox.so, neither of which exports it.
  set_target_properties(webfetch_host_syntax PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endif()

add_library(nox_objects OBJECT ${NOX_SOURCES})
target_link_libraries(nox_objects PRIVATE webfetch_host_syntax)
nox_warnings(nox_objects)
target_compile_definitions(nox_objects PRIVATE NOX_BUILDING_LIBRARY)
if(NOT WIN32)
  include(${PROJECT_SOURCE_DIR}/platform/posix/code_page_tables.cmake)
endif()
target_include_directories(nox_objects PUBLIC
  ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/http
  ${PROJECT_SOURCE_DIR}/charset
  ${PROJECT_SOURCE_DIR}/capi
  ${PROJECT_SOURCE_DIR}/platform
  ${NOX_GENERATED_INCLUDE_DIR})  # nox_version.h, for nox_version()
if(NOT WIN32)
  # Only what nox_api.h marks NOX_API leaves libnox.so.
  set_target_properties(nox_objects PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endif()

if(WIN32)
  set(NOX_SYSTEM_LIBS ws2_32)
else()
  set(NOX_SYSTEM_LIBS ${CMAKE_DL_LIBS} pthread)
endif()

add_library(nox_static STATIC $<TARGET_OBJECTS:nox_objects>)
target_include_directories(nox_static PUBLIC
  ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/http
  ${PROJECT_SOURCE_DIR}/charset
  ${PROJECT_SOURCE_DIR}/capi
  ${PROJECT_SOURCE_DIR}/platform)
target_compile_definitions(nox_static INTERFACE NOX_STATIC)
target_link_libraries(nox_static PUBLIC ${NOX_SYSTEM_LIBS} webfetch_host_syntax)

add_library(nox SHARED $<TARGET_OBJECTS:nox_objects>)
# The name the installed package exports (NoxInstall.cmake), so that a target
# in this build links the library as a program outside it does.
add_library(nox::nox ALIAS nox)
# Installed, the public headers are one folder, include/nox/.
target_include_directories(nox INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/http>
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/charset>
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/capi>
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/platform>
  $<BUILD_INTERFACE:${NOX_GENERATED_INCLUDE_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/nox>)
target_link_libraries(nox PRIVATE ${NOX_SYSTEM_LIBS} webfetch_host_syntax)
if(WIN32)
  # nox.dll, libnox.dll.a; no "lib" prefix on the DLL itself.
  set_target_properties(nox PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
else()
  # libnox.so.1.0.0 with the SONAME libnox.so.1 and the link libnox.so.
  set_target_properties(nox PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

include(cmake/NoxExports.cmake)

if(WIN32)
  include(cmake/NoxMingwRuntime.cmake)
endif()
