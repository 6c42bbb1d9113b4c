# Hardening of every binary we build: a stack protector on both targets;
# on POSIX also fortified C library calls in optimised builds, full RELRO
# (relocations read-only, every symbol bound at load), position-independent
# programs and a stack that cannot be executed; on Windows ASLR and DEP.
# tests/hardening checks the shipped binaries for each of these.
add_compile_options(-fstack-protector-strong)

if(WIN32)
  # The driver would link the protector's runtime as libssp-0.dll, a DLL that
  # every program would then have to carry; the archive goes into each
  # binary instead (it needs only ADVAPI32 for its random guard).
  string(APPEND CMAKE_C_STANDARD_LIBRARIES " -l:libssp.a")
  string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -l:libssp.a")
  # ASLR and DEP are binutils' defaults for PE; stated so that they stay.
  # High-entropy ASLR exists only for 64-bit images.
  add_link_options(LINKER:--dynamicbase LINKER:--nxcompat)
else()
  # Only with optimisation: glibc ignores the request at -O0 and warns.
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)
  # Programs are linked as PIE (POSITION_INDEPENDENT_CODE is on for all).
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
endif()
