// webfetch_noget.cpp - a webfetch.dll without the export "Get": a library of
// the right name that the fetch can load but not use.
#if defined(_WIN32)
#define DOUBLE_EXPORT extern "C" __declspec(dllexport)
#else
#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

DOUBLE_EXPORT int Post(void*, int, int) { return 200; }
