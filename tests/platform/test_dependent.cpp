// test_dependent.cpp - a library with an import of its own
// (nox_test_dependency).
#if defined(_WIN32)
#define TEST_MODULE_EXPORT __declspec(dllexport)
#define TEST_MODULE_IMPORT __declspec(dllimport)
#else
#define TEST_MODULE_EXPORT __attribute__((visibility("default")))
#define TEST_MODULE_IMPORT
#endif

extern "C" TEST_MODULE_IMPORT int noxTestDependencyValue();

extern "C" TEST_MODULE_EXPORT int noxTestDependent() { return noxTestDependencyValue() + 1; }
