// webfetch_needs_dep.cpp - a webfetch.dll that imports nox_webfetch_dep.dll:
// it loads only where the loader finds that library.
#include <stdio.h>

#include "support/webfetch_double.h"

extern "C" __declspec(dllimport) int webfetchDepStatus(void);

extern "C" __declspec(dllexport) int32_t Get(webfetch::FetchRequest* request, int32_t, int32_t) {
  FILE* out = fopen(request->outFile, "wb");
  if (out != nullptr) {
    fputs("from beside the sibling", out);
    fclose(out);
  }
  return webfetchDepStatus();
}
