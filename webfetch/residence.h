// residence.h - webfetch.dll stays loaded once it has been called.
//
// The fetch loads and frees webfetch.dll on every call. Taking the library and
// its HTTP stack out of the process and bringing them back each time costs
// more than the request itself (on Windows WinHTTP's whole dependency tree;
// on POSIX libcurl and its TLS library, which are not made to be unloaded and
// loaded again). So the library pins itself: the fetch's load and free still
// pair up, but the last free leaves it resident.
#ifndef WEBFETCH_RESIDENCE_H
#define WEBFETCH_RESIDENCE_H

namespace webfetch {

#if defined(_WIN32)
// Pins webfetch.dll (GetModuleHandleExW with GET_MODULE_HANDLE_EX_FLAG_PIN)
// on the first call; later calls do nothing.
void stayResident() noexcept;
#else
// The library is linked with -z nodelete, so dlclose never unloads it.
inline void stayResident() noexcept {}
#endif

}  // namespace webfetch

#endif  // WEBFETCH_RESIDENCE_H
