// test_module.cpp - a library for the loading tests: one plain C export.
#if defined(_WIN32)
#define TEST_MODULE_EXPORT __declspec(dllexport)
#else
#define TEST_MODULE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" TEST_MODULE_EXPORT int noxTestAnswer(int offset) { return 42 + offset; }
