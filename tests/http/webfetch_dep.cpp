// webfetch_dep.cpp - a library that the dependency double needs; it lies in
// the test programs' folder, where the fetch must not look for it.
#include <windows.h>

extern "C" __declspec(dllexport) int webfetchDepStatus(void) { return 200; }
