// nox_api.h - what every public nox header shares: the export mark and the
// wide text unit. C and C++ alike: the C interface (nox.h) includes it too.
#ifndef NOX_API_H
#define NOX_API_H

// NOX_API marks what leaves nox.dll / libnox.so; nothing else is exported.
// Programs that link the static library (the tests) define NOX_STATIC.
#if defined(_WIN32)
#if defined(NOX_BUILDING_LIBRARY)
#define NOX_API __declspec(dllexport)
#elif defined(NOX_STATIC)
#define NOX_API
#else
#define NOX_API __declspec(dllimport)
#endif
#else
#define NOX_API __attribute__((visibility("default")))
#endif

#if defined(__cplusplus)
namespace nox {

// The wide text unit: one UTF-16 code unit on every target. Windows spells it
// wchar_t; elsewhere wchar_t is 32 bits wide, so char16_t stands in.
#if defined(_WIN32)
typedef wchar_t WideChar;
#define NOX_WIDE(text) L##text
#else
typedef char16_t WideChar;
#define NOX_WIDE(text) u##text
#endif

}  // namespace nox
#endif

#endif  // NOX_API_H
