// system_calls.cpp - the call table (see system_calls.h), filled with the
// backend's functions at compile time.
#include "platform/system_calls.h"

#include "platform/backend.h"

namespace nox::platform {

constexpr SystemCalls systemCallDefaults{
    backend::queryRegistryValue, backend::createFolder,
    backend::createTempFile,     backend::copyFileReplacing,
    backend::deleteFile,         backend::fileExists,
    backend::openFile,           backend::fileLength,
    backend::readFile,           backend::closeFile,
    backend::loadLibrary,        backend::findLibrarySymbol,
    backend::unloadLibrary,      backend::lastErrorCode,
    backend::openPipe,           backend::setPipeMessageMode,
    backend::writePipe,          backend::closePipe,
    backend::ansiCodePage,       backend::multiByteToWide,
    backend::wideToMultiByte,    backend::maxBytesPerWideUnit,
    backend::heapAllocate,       backend::heapRelease,
    backend::lookUpHost,         backend::releaseHostList,
    backend::executablePath,     backend::processId,
    backend::threadId,           backend::tickCount,
    backend::calendarTime,
};

SystemCalls systemCalls = systemCallDefaults;

}  // namespace nox::platform
