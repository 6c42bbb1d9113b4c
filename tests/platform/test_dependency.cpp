// test_dependency.cpp - a library that nox_test_dependent imports, for the
// test of where a loaded library's own imports are looked up.
#if defined(_WIN32)
#define TEST_MODULE_EXPORT __declspec(dllexport)
#else
#define TEST_MODULE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" TEST_MODULE_EXPORT int noxTestDependencyValue() { return 7; }
