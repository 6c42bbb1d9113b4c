// library_calls_win32.cpp - LoadLibraryExA and FreeLibrary replaced in this
// program's import table (where the statically linked library finds them),
// by versions that count and pass each call on.
#include <windows.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "webfetch/library_calls.h"

namespace {

// What is counted. Made once and never destroyed: the system's loader is
// called also while the program ends, after its static objects are gone.
struct Counting {
  std::mutex lock;
  std::string fileName;
  std::set<HMODULE> handles;  // handles that a counted load gave
  nox::testing::LibraryCalls calls;
};
Counting& counting() {
  static Counting* const state = new Counting;
  return *state;
}

decltype(&LoadLibraryExA) g_realLoad = nullptr;
decltype(&FreeLibrary) g_realFree = nullptr;

bool endsWith(const char* path, const std::string& tail) {
  const std::size_t length = std::strlen(path);
  return length >= tail.size() && _stricmp(path + length - tail.size(), tail.c_str()) == 0;
}

HMODULE WINAPI countingLoad(LPCSTR file, HANDLE reserved, DWORD flags) {
  HMODULE module = g_realLoad(file, reserved, flags);
  const DWORD error = GetLastError();
  {
    Counting& c = counting();
    std::lock_guard<std::mutex> hold(c.lock);
    if (module && file && !c.fileName.empty() && endsWith(file, c.fileName)) {
      ++c.calls.loads;
      c.handles.insert(module);
    }
  }
  SetLastError(error);
  return module;
}

BOOL WINAPI countingFree(HMODULE module) {
  {
    Counting& c = counting();
    std::lock_guard<std::mutex> hold(c.lock);
    if (c.handles.count(module)) {
      ++c.calls.frees;
    }
  }
  return g_realFree(module);
}

// Points the program's import of `function` at `replacement`; returns what
// it pointed at before, or null when the program does not import it.
void* replaceImport(const char* function, void* replacement) {
  BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  void* previous = nullptr;
  for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name != 0; ++library) {
    if (library->OriginalFirstThunk == 0) {
      continue;
    }
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
        continue;
      }
      const auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) {
        continue;
      }
      DWORD protection = 0;
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
      previous = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
    }
  }
  return previous;
}

void installOnce() {
  if (g_realLoad) {
    return;
  }
  g_realLoad = reinterpret_cast<decltype(&LoadLibraryExA)>(
      replaceImport("LoadLibraryExA", reinterpret_cast<void*>(&countingLoad)));
  g_realFree = reinterpret_cast<decltype(&FreeLibrary)>(
      replaceImport("FreeLibrary", reinterpret_cast<void*>(&countingFree)));
}

}  // namespace

namespace nox::testing {

void countLibraryCalls(const char* fileName) {
  installOnce();
  Counting& c = counting();
  std::lock_guard<std::mutex> hold(c.lock);
  c.fileName = fileName;
  c.handles.clear();
  c.calls = LibraryCalls();
}

LibraryCalls libraryCalls() {
  Counting& c = counting();
  std::lock_guard<std::mutex> hold(c.lock);
  return c.calls;
}

}  // namespace nox::testing
