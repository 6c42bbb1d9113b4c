/* nox.h - the C interface of nox: the HTTP fetch and the charset converter
 * for programs that are not built by nox's own C++ compiler (MSVC, clang-cl,
 * Delphi, .NET, Python's ctypes, C).
 *
 * C99 and C++ alike. Every function is a plain C function with the calling
 * convention NOX_CALL (__cdecl on Windows), exported from nox.dll and
 * libnox.so under its own name; no C++ type and no exception crosses it.
 *
 * What nox hands out comes from nox's own C heap and goes back through
 * nox_free, never the caller's free(): the caller may use another C runtime.
 *
 * Results: the functions that can fail return an int, 1 (NOX_OK) for
 * success and a negative code otherwise; nox_result_text gives a short text
 * for each. The create calls return null when no memory can be had.
 */
#ifndef NOX_H
#define NOX_H

#include <stddef.h>

#include "nox_api.h" /* installed beside this header */

#if defined(_WIN32)
#define NOX_CALL __cdecl
#else
#define NOX_CALL
#endif

#if defined(__cplusplus)
extern "C" {
#endif

/** \defgroup c_interface The C interface (nox.h)
 * @{ */

/** \name Results
 * What nox_fetch returns: the codes of nox::httpAccess. The converter's
 * functions return NOX_OK, NOX_NO_MEMORY, NOX_SINK_FAILED or
 * NOX_BAD_ARGUMENT.
 * @{ */
#define NOX_OK 1                    /**< success */
#define NOX_NO_MEMORY (-2)          /**< no memory for the response, or for the converter's work */
#define NOX_BAD_URL (-3)            /**< webfetch.dll refused the URL or the request */
#define NOX_HOST_NOT_FOUND (-4)     /**< the host's or the proxy's name cannot be resolved */
#define NOX_CONNECT_FAILED (-5)     /**< no connection to the server */
#define NOX_SERVER_ERROR (-6)       /**< HTTP 500 to 504, or a reply that is not HTTP */
#define NOX_TIMEOUT (-7)            /**< the connect or receive time limit ran out */
#define NOX_RECEIVE_FAILED (-8)     /**< the connection broke while the reply arrived */
#define NOX_PROXY_FAILED (-10)      /**< HTTP 407, or the proxy refused */
#define NOX_OTHER_FAILURE (-11)     /**< another HTTP status (401, 404 ...) or failure */
#define NOX_HTTP_BAD_REQUEST (-12)  /**< HTTP 400 */
#define NOX_NO_LIBRARY (-20)        /**< webfetch.dll or the install folder not found */
#define NOX_FILE_FAILED (-21)       /**< the temporary response file failed */
#define NOX_SEND_FAILED (-22)       /**< the request could not be sent */
#define NOX_STACK_UNAVAILABLE (-23) /**< webfetch.dll cannot start its HTTP stack */
#define NOX_SINK_FAILED (-30)       /**< a converter's sink took fewer bytes than it was given */
#define NOX_BAD_ARGUMENT (-31)      /**< a null pointer or a struct size too small */
/** @} */

/** \brief The library's version, "major.minor.patch", as it runs (the
 * compile-time NOX_VERSION_* of nox_version.h tell what a program was built
 * against). A static text. */
NOX_API const char* NOX_CALL nox_version(void);

/** \brief A short English text for a result of nox (the same texts as
 * nox::httpAccessResultText): "HTTP 400 from the server" for -12;
 * "unknown result" for a value nox never returns. A static text. */
NOX_API const char* NOX_CALL nox_result_text(int result);

/** \brief Releases what nox handed out (a response body, a converter's
 * taken bytes). A null pointer is ignored. */
NOX_API void NOX_CALL nox_free(void* block);

/** \name The fetch
 * @{ */

/** \brief The steps of a fetch whose failure decided its result
 * (nox_fetch_response.failed_step). */
#define NOX_STEP_NONE 0           /**< none failed */
#define NOX_STEP_INSTALL_FOLDER 1 /**< the registry's Local_Path, or a path built on it */
#define NOX_STEP_TEMP_FILE 2      /**< creating the response file in the Temp folder */
#define NOX_STEP_LOAD_LIBRARY 3   /**< loading webfetch.dll */
#define NOX_STEP_FIND_EXPORT 4    /**< webfetch.dll's export "Get" */
#define NOX_STEP_WEBFETCH 5       /**< "Get" returned a failure or a status other than 200 */
#define NOX_STEP_OPEN_RESPONSE 6  /**< opening the response file after a 200 */
#define NOX_STEP_READ_RESPONSE 7  /**< taking its length or reading it */
#define NOX_STEP_ALLOCATE 8       /**< a buffer of nox's own */
#define NOX_STEP_HOST 9           /**< the host text holds more than a host (result -3) */

/** \brief What to fetch: `http://<host><path>` from host at port.
 *
 * Start from NOX_FETCH_REQUEST_INIT, which sets `size` to
 * sizeof(nox_fetch_request) and everything else to zero; later versions add
 * fields at the end only, so a program built against this header keeps
 * working with them. The texts stay the caller's. */
typedef struct nox_fetch_request {
  size_t size;                /**< sizeof(nox_fetch_request) */
  const char* host;           /**< name, IPv4 or IPv6 address (brackets optional); not null */
  int port;                   /**< the TCP port; the URL itself carries none */
  const char* path;           /**< the rest of the URL, "/index.html"; not null */
  int use_proxy;              /**< non-zero: go through proxy_host:proxy_port */
  const char* proxy_host;     /**< webfetch.dll's proxy; read only with use_proxy */
  int proxy_port;             /**< read only with use_proxy */
  const char* proxy_user;     /**< null or "" for none; at most 127 characters */
  const char* proxy_password; /**< likewise; never logged */
  int proxy_auth;             /**< non-zero with use_proxy: answer the proxy's challenge */
} nox_fetch_request;

/** \brief A nox_fetch_request with its size set and all else zero. */
#define NOX_FETCH_REQUEST_INIT \
  { sizeof(nox_fetch_request), 0, 0, 0, 0, 0, 0, 0, 0, 0 }

/** \brief What a fetch gave. Start from NOX_FETCH_RESPONSE_INIT (the size
 * set); nox_fetch fills the rest. */
typedef struct nox_fetch_response {
  size_t size;               /**< sizeof(nox_fetch_response) */
  int result;                /**< what nox_fetch returned */
  int http_status;           /**< the status webfetch.dll returned (200, 404 ...), 0 for none */
  int webfetch_code;         /**< webfetch.dll's own negative code, 0 for none */
  char* body;                /**< after NOX_OK: body_length bytes and one zero byte; else null */
  size_t body_length;        /**< the body's bytes (zero bytes inside count) */
  unsigned int system_error; /**< the system's error (Windows numbering), 0 for none */
  int failed_step;           /**< NOX_STEP_*: the step that failed */
} nox_fetch_response;

/** \brief A nox_fetch_response with its size set and all else zero. */
#define NOX_FETCH_RESPONSE_INIT \
  { sizeof(nox_fetch_response), 0, 0, 0, 0, 0, 0, 0 }

/** \brief One HTTP GET through webfetch.dll, the same fetch as
 * nox::httpAccess (the same install folder, files, log lines and results).
 *
 * \param request  what to fetch.
 * \param response filled on every return (its `size` set by the caller). After
 *                 NOX_OK its body belongs to the caller: nox_free(body).
 * \return the result, also in response->result: NOX_OK, a code of
 *         nox::httpAccess, or NOX_BAD_ARGUMENT for a null pointer or a size
 *         smaller than this version's structs (then nothing was fetched, and
 *         a response that cannot be filled stays as it was). An upstream
 *         404 gives NOX_OTHER_FAILURE with http_status 404. */
NOX_API int NOX_CALL nox_fetch(const nox_fetch_request* request, nox_fetch_response* response);

/** @} */

/** \name The converter
 * The charset output stream for C: the same conversions as
 * OutputStreamConverter, in the same eight charsets, with its output handed
 * to a sink function of the caller or kept in a buffer that the converter
 * grows. One converter is used by one thread at a time; it keeps the
 * ISO-2022-JP shift state between calls.
 *
 * After a call returned NOX_NO_MEMORY or NOX_SINK_FAILED its output is
 * incomplete, so every later write returns that code again and writes
 * nothing; only nox_converter_release is left to do.
 * @{ */

/** \brief One UTF-16 code unit (wchar_t on Windows). */
typedef unsigned short nox_utf16;

/** \brief A length that means "up to the first zero". */
#define NOX_TERMINATED ((size_t)-1)

/** \brief What characters that the charset cannot hold become. */
#define NOX_UNMAPPABLE_QUESTION_MARK 0       /**< "?" (the default) */
#define NOX_UNMAPPABLE_CHARACTER_REFERENCE 1 /**< "&#NNNN;" */

/** \brief A converter; made by a create call, ended by
 * nox_converter_release. */
typedef struct nox_converter nox_converter;

/** \brief Takes `length` converted bytes (never 0); returns how many it
 * took. Fewer than `length` fails the converter (NOX_SINK_FAILED), as in
 * libcurl's write callback. */
typedef size_t(NOX_CALL* nox_sink)(const char* bytes, size_t length, void* user);

/** \brief A converter for the charset `charset` ("utf-8", "iso-2022-jp" ...,
 * the case of ASCII letters ignored; an unknown or null name gives
 * "us-ascii", as OutputStreamConverter does) that hands its bytes to `sink`
 * with `user`. The sink is called when 4096 bytes are waiting, at every
 * end of line and flush, and at release. Null when no memory can be had, or
 * when `sink` is null. */
NOX_API nox_converter* NOX_CALL nox_converter_create(const char* charset, nox_sink sink,
                                                     void* user);
/** \brief A converter that keeps its bytes in a buffer that it grows; the
 * caller takes them with nox_converter_take. Null when no memory can be had. */
NOX_API nox_converter* NOX_CALL nox_converter_create_buffer(const char* charset);

/** \brief Narrow text (the ANSI code page; Shift_JIS for iso-2022-jp) of
 * `length` bytes, or up to its zero with NOX_TERMINATED; zero bytes inside a
 * given length are the character U+0000. */
NOX_API int NOX_CALL nox_converter_write(nox_converter* converter, const char* text, size_t length);
/** \brief UTF-16 text of `length` units, or up to its zero unit with
 * NOX_TERMINATED. A surrogate pair is one character only within one call. */
NOX_API int NOX_CALL nox_converter_write_utf16(nox_converter* converter, const nox_utf16* text,
                                               size_t length);
/** \brief The value in decimal. */
NOX_API int NOX_CALL nox_converter_write_int(nox_converter* converter, int value);
/** \brief A line feed (after the escape back to single-byte mode in
 * iso-2022-jp), then a flush. */
NOX_API int NOX_CALL nox_converter_end_line(nox_converter* converter);
/** \brief Hands the waiting bytes to the sink (nothing to do for a buffer). */
NOX_API int NOX_CALL nox_converter_flush(nox_converter* converter);

/** \brief Chooses NOX_UNMAPPABLE_QUESTION_MARK or
 * NOX_UNMAPPABLE_CHARACTER_REFERENCE from the next write on; another value
 * gives NOX_BAD_ARGUMENT and changes nothing. */
NOX_API int NOX_CALL nox_converter_set_unmappable(nox_converter* converter, int choice);
/** \brief The current choice; NOX_BAD_ARGUMENT for a null converter. */
NOX_API int NOX_CALL nox_converter_get_unmappable(const nox_converter* converter);
/** \brief The characters written as "?" or a reference since the converter
 * was made or the count was reset; 0 for a null converter. */
NOX_API size_t NOX_CALL nox_converter_unmappable_count(const nox_converter* converter);
/** \brief Sets that count back to 0. */
NOX_API void NOX_CALL nox_converter_reset_unmappable_count(nox_converter* converter);
/** \brief The lower-case name of the converter's charset; a static text. */
NOX_API const char* NOX_CALL nox_converter_charset(const nox_converter* converter);

/** \brief The bytes a buffer converter holds: hands them out (nox_free
 * releases them) with a zero byte after them, their count in `*length`
 * (when `length` is not null), and starts an empty buffer; the shift state
 * goes on. Null (and 0) for a sink converter, a failed one, a null one, or
 * when no memory can be had; then the bytes stay. */
NOX_API char* NOX_CALL nox_converter_take(nox_converter* converter, size_t* length);

/** \brief Flushes to the sink and frees the converter (a buffer's bytes not
 * taken go too). A null converter is ignored. */
NOX_API void NOX_CALL nox_converter_release(nox_converter* converter);

/** @} */
/** @} */

#if defined(__cplusplus)
}
#endif

#endif /* NOX_H */
