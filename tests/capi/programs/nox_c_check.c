/* nox_c_check.c - a C program that uses nox through nox.h alone: it fetches
 * the paths it is given from a web server and converts a text into every
 * charset, and prints what it got as lines for c_interface_check.py to hold
 * against the server's pages and Python's codecs:
 *
 *   fetch <path> <result> <http_status> <body_length> <body in hex>
 *   text <result text>
 *   convert <charset> <choice> <unmappable count> <bytes in hex>
 *   sink <charset> <bytes in hex>
 *
 * The host is 127.0.0.1; the port is the setting NOX_CHECK_PORT. Built two
 * ways: as a plain C99 program against the C library (stdio), and with
 * NOX_CHECK_FREESTANDING for the MSVC ABI with no C library at all, where
 * kernel32.dll gives the output, the setting and the exit. */
#include "nox.h"

#if defined(NOX_CHECK_FREESTANDING)
/* The few kernel32.dll functions the program needs, declared as
 * Windows declares them (stdcall). */
typedef void* Handle;
__declspec(dllimport) Handle __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* bytes, unsigned long count,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) unsigned long __stdcall GetEnvironmentVariableA(const char* name, char* value,
                                                                      unsigned long size);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
#define STD_OUTPUT_HANDLE ((unsigned long)-11)

/* What the compiler may call for struct copies and zeroing. */
void* memset(void* to, int value, size_t count);
void* memset(void* to, int value, size_t count) {
  unsigned char* p = (unsigned char*)to;
  while (count-- > 0) {
    *p++ = (unsigned char)value;
  }
  return to;
}
void* memcpy(void* to, const void* from, size_t count);
void* memcpy(void* to, const void* from, size_t count) {
  unsigned char* p = (unsigned char*)to;
  const unsigned char* q = (const unsigned char*)from;
  while (count-- > 0) {
    *p++ = *q++;
  }
  return to;
}

static void emit(const char* bytes, size_t length) {
  unsigned long written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, (unsigned long)length, &written, 0);
}

static int port_setting(void) {
  char value[16];
  unsigned long n = GetEnvironmentVariableA("NOX_CHECK_PORT", value, sizeof value);
  int port = 0;
  unsigned long i;
  if (n == 0 || n >= sizeof value) {
    return 0;
  }
  for (i = 0; i < n; ++i) {
    port = port * 10 + (value[i] - '0');
  }
  return port;
}
#else
#include <stdio.h>
#include <stdlib.h>

static void emit(const char* bytes, size_t length) { fwrite(bytes, 1, length, stdout); }

static int port_setting(void) {
  const char* value = getenv("NOX_CHECK_PORT");
  return value != NULL ? atoi(value) : 0;
}
#endif

/* Output: text, decimal numbers and bytes in hex. */
static size_t length_of(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') {
    ++n;
  }
  return n;
}

static void put_text(const char* text) { emit(text, length_of(text)); }

static void put_number(long value) {
  char digits[24];
  size_t at = sizeof digits;
  unsigned long magnitude = value < 0 ? 0ul - (unsigned long)value : (unsigned long)value;
  do {
    digits[--at] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    digits[--at] = '-';
  }
  emit(digits + at, sizeof digits - at);
}

static void put_hex(const char* bytes, size_t length) {
  static const char hex[] = "0123456789abcdef";
  size_t i;
  for (i = 0; i < length; ++i) {
    char pair[2];
    pair[0] = hex[((unsigned char)bytes[i]) >> 4];
    pair[1] = hex[((unsigned char)bytes[i]) & 15];
    emit(pair, 2);
  }
  if (length == 0) {
    put_text("-");
  }
}

static int fetch(const char* path, int port) {
  nox_fetch_request request = NOX_FETCH_REQUEST_INIT;
  nox_fetch_response response = NOX_FETCH_RESPONSE_INIT;
  int result;
  request.host = "127.0.0.1";
  request.port = port;
  request.path = path;
  result = nox_fetch(&request, &response);
  put_text("fetch ");
  put_text(path);
  put_text(" ");
  put_number(result);
  put_text(" ");
  put_number(response.http_status);
  put_text(" ");
  put_number((long)response.body_length);
  put_text(" ");
  put_hex(response.body, response.body_length);
  put_text("\ntext ");
  put_text(nox_result_text(result));
  put_text("\n");
  nox_free(response.body);
  return result == response.result;
}

/* "Grüße, 日本語 한국 中文 € 😀" and the end of the text. */
static const nox_utf16 kText[] = {'G',    'r',    0xFC, 0xDF,   'e',    ',', ' ',    0x65E5,
                                  0x672C, 0x8A9E, ' ',  0xD55C, 0xAD6D, ' ', 0x4E2D, 0x6587,
                                  ' ',    0x20AC, ' ',  0xD83D, 0xDE00, 0};
static const char* const kCharsets[] = {"us-ascii", "iso-8859-1", "iso-2022-jp", "utf-8",
                                        "x-sjis",   "big5",       "euc-kr",      "gb2312"};

static int write_all(nox_converter* converter) {
  return nox_converter_write_utf16(converter, kText, NOX_TERMINATED) == NOX_OK &&
         nox_converter_write(converter, " = ", NOX_TERMINATED) == NOX_OK &&
         nox_converter_write_int(converter, -42) == NOX_OK &&
         nox_converter_end_line(converter) == NOX_OK;
}

static int convert(const char* charset, int choice) {
  size_t length = 0;
  char* bytes;
  int ok;
  nox_converter* converter = nox_converter_create_buffer(charset);
  if (converter == NULL) {
    return 0;
  }
  ok = nox_converter_set_unmappable(converter, choice) == NOX_OK && write_all(converter);
  bytes = nox_converter_take(converter, &length);
  put_text("convert ");
  put_text(charset);
  put_text(" ");
  put_number(choice);
  put_text(" ");
  put_number((long)nox_converter_unmappable_count(converter));
  put_text(" ");
  put_hex(bytes, length);
  put_text("\n");
  nox_free(bytes);
  nox_converter_release(converter);
  return ok && bytes != NULL;
}

/* The sink: appends to a buffer of the program's own. */
struct collected {
  char bytes[512];
  size_t length;
};

static size_t NOX_CALL collect(const char* bytes, size_t length, void* user) {
  struct collected* into = (struct collected*)user;
  size_t i;
  if (into->length + length > sizeof into->bytes) {
    return 0;
  }
  for (i = 0; i < length; ++i) {
    into->bytes[into->length++] = bytes[i];
  }
  return length;
}

static int sink(const char* charset) {
  struct collected into;
  int ok;
  nox_converter* converter;
  into.length = 0;
  converter = nox_converter_create(charset, collect, &into);
  if (converter == NULL) {
    return 0;
  }
  ok = write_all(converter);
  nox_converter_release(converter);
  put_text("sink ");
  put_text(charset);
  put_text(" ");
  put_hex(into.bytes, into.length);
  put_text("\n");
  return ok;
}

static int run(void) {
  static const char* const paths[] = {"/ok", "/binary", "/empty", "/no-such-page"};
  const int port = port_setting();
  int ok = 1;
  size_t i;
  put_text("version ");
  put_text(nox_version());
  put_text("\n");
  for (i = 0; i < sizeof paths / sizeof paths[0]; ++i) {
    ok = fetch(paths[i], port) && ok;
  }
  for (i = 0; i < sizeof kCharsets / sizeof kCharsets[0]; ++i) {
    ok = convert(kCharsets[i], NOX_UNMAPPABLE_QUESTION_MARK) && ok;
    ok = convert(kCharsets[i], NOX_UNMAPPABLE_CHARACTER_REFERENCE) && ok;
    ok = sink(kCharsets[i]) && ok;
  }
  return ok ? 0 : 1;
}

#if defined(NOX_CHECK_FREESTANDING)
void __cdecl start(void);
void __cdecl start(void) { ExitProcess((unsigned int)run()); }
#else
int main(void) { return run(); }
#endif
