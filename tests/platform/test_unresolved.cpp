// test_unresolved.cpp - a library for the loading tests whose one import no
// library defines (see tests/platform/CMakeLists.txt).
extern "C" int noxTestNowhere();

extern "C" __attribute__((visibility("default"))) int noxTestUnresolved() {
  return noxTestNowhere() + 1;
}
