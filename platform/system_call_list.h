// system_call_list.h - the one list of the call table's entries
// (system_calls.h), in table order: X(name, failable) for each function of
// backend.h of the same name. `failable` says whether a call of the entry
// can fail (tests/support/system_call_faults.cpp fails only those); releases,
// closes, identifiers and clocks cannot. The table's members, its
// initialiser and the tests' fault rows are all generated from this list, so
// a new entry is one line here and one function in backend.h.
#ifndef NOX_PLATFORM_SYSTEM_CALL_LIST_H
#define NOX_PLATFORM_SYSTEM_CALL_LIST_H

// clang-format off
#define NOX_SYSTEM_CALL_LIST(X)   \
  X(queryRegistryValue, true)     \
  X(createFolder, true)           \
  X(createTempFile, true)         \
  X(copyFileReplacing, true)      \
  X(deleteFile, true)             \
  X(fileExists, true)             \
  X(openFile, true)               \
  X(fileLength, true)             \
  X(readFile, true)               \
  X(closeFile, false)             \
  X(loadLibrary, true)            \
  X(findLibrarySymbol, true)      \
  X(unloadLibrary, false)         \
  X(lastErrorCode, false)         \
  X(openPipe, true)               \
  X(setPipeMessageMode, true)     \
  X(writePipe, true)              \
  X(closePipe, false)             \
  X(ansiCodePage, false)          \
  X(multiByteToWide, true)        \
  X(wideToMultiByte, true)        \
  X(maxBytesPerWideUnit, true)    \
  X(heapAllocate, true)           \
  X(heapRelease, false)           \
  X(lookUpHost, true)             \
  X(releaseHostList, false)       \
  X(executablePath, true)         \
  X(processId, false)             \
  X(threadId, false)              \
  X(tickCount, false)             \
  X(calendarTime, false)
// clang-format on

#endif  // NOX_PLATFORM_SYSTEM_CALL_LIST_H
