/* webfetch_double.h - the control interface of the test double of
 * webfetch.dll. The double's "Get" records what it was given and answers as
 * scripted; a test keeps the double loaded itself, so that the state survives
 * the fetch's own load and unload, and reaches these exports by name. */
#ifndef NOX_TESTS_SUPPORT_WEBFETCH_DOUBLE_H
#define NOX_TESTS_SUPPORT_WEBFETCH_DOUBLE_H

#include <stddef.h>
#include <stdint.h>

#include "webfetch/abi.h"

#define WEBFETCH_DOUBLE_TEXT 2048

/* How "Get" fills outFile. */
enum WebfetchDoubleBody {
  WEBFETCH_BODY_SCRIPTED = 0, /* the scripted bytes */
  WEBFETCH_BODY_ECHO_URL = 1, /* the request's URL, so each caller sees its own */
  WEBFETCH_BODY_DELETE = 2    /* write nothing and delete outFile */
};

/* What one call of "Get" received. Texts are copied whole up to
 * WEBFETCH_DOUBLE_TEXT - 1 characters; a null pointer gives a flag. */
struct WebfetchDoubleCall {
  unsigned char record[sizeof(webfetch::FetchRequest)]; /* the record's bytes */
  int32_t second;                                       /* the 2nd and 3rd arguments */
  int32_t third;
  int urlNull, extraTextNull, outFileNull;
  char url[WEBFETCH_DOUBLE_TEXT];
  char extraText[WEBFETCH_DOUBLE_TEXT];
  char outFile[WEBFETCH_DOUBLE_TEXT];
  int outFileExisted; /* outFile existed when "Get" was called */
  long outFileSize;   /* and its size then (-1 when missing) */
};

extern "C" {
typedef void (*WebfetchDoubleScriptFunction)(int32_t returned, const char* body, size_t bodyLength,
                                             int bodyMode);
typedef int (*WebfetchDoubleCountFunction)(void);
typedef int (*WebfetchDoubleLastCallFunction)(struct WebfetchDoubleCall* out);
}

#endif
