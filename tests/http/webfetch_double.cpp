// webfetch_double.cpp - a stand-in for the product's webfetch.dll: its "Get"
// records the request record and the texts that the record points to, writes
// a scripted body into outFile and returns a scripted value. Built without the
// C++ runtime (only the C library and the system's lock), so that it loads
// from any folder with nothing of its own beside it.
#include "support/webfetch_double.h"

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#define DOUBLE_EXPORT extern "C" __declspec(dllexport)
static CRITICAL_SECTION lock;
static INIT_ONCE lockOnce = INIT_ONCE_STATIC_INIT;
static BOOL CALLBACK initLock(PINIT_ONCE, PVOID, PVOID*) {
  InitializeCriticalSection(&lock);
  return TRUE;
}
static void enter() {
  InitOnceExecuteOnce(&lockOnce, initLock, nullptr, nullptr);
  EnterCriticalSection(&lock);
}
static void leave() { LeaveCriticalSection(&lock); }
#else
#include <pthread.h>
#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static void enter() { pthread_mutex_lock(&lock); }
static void leave() { pthread_mutex_unlock(&lock); }
#endif

#define BODY_MAX 65536

static int32_t scriptedReturn = 200;
static char scriptedBody[BODY_MAX];
static size_t scriptedLength = 0;
static int scriptedMode = WEBFETCH_BODY_SCRIPTED;
static int callCount = 0;
static WebfetchDoubleCall lastCall;

static void copyText(char* out, const char* text, int* isNull) {
  *isNull = text == nullptr;
  out[0] = '\0';
  if (text != nullptr) {
    strncpy(out, text, WEBFETCH_DOUBLE_TEXT - 1);
    out[WEBFETCH_DOUBLE_TEXT - 1] = '\0';
  }
}

// The fetch hands over a path in its own form; on POSIX its backslashes stand
// for slashes, as every program of the product reads them there. `mapped`
// holds WEBFETCH_DOUBLE_TEXT characters.
static const char* localPath(const char* path, char* mapped) {
#if defined(_WIN32)
  (void)mapped;
  return path;
#else
  strncpy(mapped, path, WEBFETCH_DOUBLE_TEXT - 1);
  mapped[WEBFETCH_DOUBLE_TEXT - 1] = '\0';
  for (char* c = mapped; *c != '\0'; ++c) {
    if (*c == '\\') {
      *c = '/';
    }
  }
  return mapped;
#endif
}

static FILE* openPath(const char* path, const char* mode) {
  char mapped[WEBFETCH_DOUBLE_TEXT];
  return fopen(localPath(path, mapped), mode);
}

static int removePath(const char* path) {
  char mapped[WEBFETCH_DOUBLE_TEXT];
  return remove(localPath(path, mapped));
}

DOUBLE_EXPORT int32_t Get(webfetch::FetchRequest* request, int32_t second, int32_t third) {
  WebfetchDoubleCall call;
  memcpy(call.record, request, sizeof call.record);
  call.second = second;
  call.third = third;
  copyText(call.url, request->url, &call.urlNull);
  copyText(call.extraText, request->extraText, &call.extraTextNull);
  copyText(call.outFile, request->outFile, &call.outFileNull);
  call.outFileExisted = 0;
  call.outFileSize = -1;
  if (request->outFile != nullptr) {
    FILE* existing = openPath(request->outFile, "rb");
    if (existing != nullptr) {
      call.outFileExisted = 1;
      fseek(existing, 0, SEEK_END);
      call.outFileSize = ftell(existing);
      fclose(existing);
    }
  }

  enter();
  const int32_t returned = scriptedReturn;
  const int mode = scriptedMode;
  static char body[BODY_MAX];  // only used under the lock
  size_t length = scriptedLength;
  memcpy(body, scriptedBody, length);
  ++callCount;
  lastCall = call;
  if (mode == WEBFETCH_BODY_SCRIPTED && request->outFile != nullptr) {
    FILE* out = openPath(request->outFile, "wb");
    if (out != nullptr) {
      fwrite(body, 1, length, out);
      fclose(out);
    }
  }
  leave();

  if (mode == WEBFETCH_BODY_ECHO_URL && request->outFile != nullptr && request->url != nullptr) {
    FILE* out = openPath(request->outFile, "wb");
    if (out != nullptr) {
      fputs(request->url, out);
      fclose(out);
    }
  }
  if (mode == WEBFETCH_BODY_DELETE && request->outFile != nullptr) {
    removePath(request->outFile);
  }
  return returned;
}

DOUBLE_EXPORT void webfetchDoubleScript(int32_t returned, const char* body, size_t bodyLength,
                                        int bodyMode) {
  enter();
  scriptedReturn = returned;
  if (bodyLength > BODY_MAX) {
    bodyLength = BODY_MAX;
  }
  if (bodyLength > 0) {
    memcpy(scriptedBody, body, bodyLength);
  }
  scriptedLength = bodyLength;
  scriptedMode = bodyMode;
  leave();
}

DOUBLE_EXPORT int webfetchDoubleCount(void) {
  enter();
  const int count = callCount;
  leave();
  return count;
}

DOUBLE_EXPORT int webfetchDoubleLastCall(WebfetchDoubleCall* out) {
  enter();
  const int count = callCount;
  if (count > 0) {
    *out = lastCall;
  }
  leave();
  return count;
}
