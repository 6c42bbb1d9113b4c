/// \file OutputStreamConverter.h
/// \brief OutputStreamConverter: writes text into a narrow output stream,
/// converted to the charset of the page being produced.
///
/// A CGI program makes one converter over its own output stream with the
/// page's charset, then writes narrow text (in the ANSI code page), wide text
/// (UTF-16) and integers through it:
///
/// \code
/// OutputStreamConverter conv("iso-2022-jp", &std::cout);
/// conv << "text" << L"wide" << 42 << '\n' << endl;
/// \endcode
///
/// The charsets and what each does:
///
/// - us-ascii: bytes 01-7F as they are, every other character as "?".
/// - iso-8859-1, x-sjis, big5, euc-kr, gb2312: the "8-bit row": narrow text
///   as it is, wide text in the ANSI code page; right only where the ANSI
///   code page is that charset.
/// - iso-2022-jp: narrow text read as Shift_JIS, wide text brought to
///   Shift_JIS; written as JIS X 0201 Roman and JIS X 0208 with ESC ( J and
///   ESC $ B, half-width katakana widened.
/// - utf-8: wide text encoded, narrow text widened through the ANSI code
///   page first.
///
/// Besides texts, a converter takes an int (written in decimal), a char
/// (written as that character) and the manipulators endl and flush, its own
/// or the standard ones; bool, floating point, wider integers, characters
/// other than char and pointers other than texts do not compile.
///
/// The converter never owns the stream: the caller keeps it alive while the
/// converter is used, and destroying the converter writes nothing. Failures
/// show only in the stream's state (and as the stream's exception when the
/// caller asked for one); std::bad_alloc passes out unchanged.
///
/// Wide text is nox::WideChar: wchar_t on Windows, char16_t elsewhere (both
/// UTF-16). Elsewhere a wchar_t text (UTF-32) is accepted as well.
#ifndef NOX_OUTPUT_STREAM_CONVERTER_H
#define NOX_OUTPUT_STREAM_CONVERTER_H

#include <ostream>
#include <type_traits>

#include "nox_api.h"  // installed beside this header

/// \brief The output charsets. Value v is entry v - 1 of the charset name
/// table.
///
/// 32 bits; a converter keeps any value it is given (see the constructor).
enum CharEncoding : int {
  US_ASCII = 1,     ///< "us-ascii"
  ISO_8859_1 = 2,   ///< "iso-8859-1"
  ISO_2022_JP = 3,  ///< "iso-2022-jp"
  UTF_8 = 4,        ///< "utf-8"
  X_SJIS = 5,       ///< "x-sjis"
  BIG5 = 6,         ///< "big5"
  EUC_KR = 7,       ///< "euc-kr"
  GB2312 = 8        ///< "gb2312"
};

/// \brief Writes narrow, wide and integer values into a narrow output
/// stream, converted to one of the eight charsets of CharEncoding.
///
/// A converter and its stream are used by one thread at a time: the
/// converter takes no lock, keeps the ISO-2022-JP shift state between
/// insertions, and writes a character of several bytes as several stream
/// operations, between which another writer to the stream could land.
class NOX_API OutputStreamConverter {
 public:
  /// \brief A converter for `encoding` over `stream`.
  ///
  /// A null `stream` makes every insertion do nothing. An `encoding` outside
  /// 1 to 8 is kept as given and written like US_ASCII.
  OutputStreamConverter(CharEncoding encoding, std::basic_ostream<char>* stream);
  /// \brief A converter for the charset named `charsetName` (case of ASCII
  /// letters ignored) over `stream`; an unknown or null name selects
  /// US_ASCII.
  OutputStreamConverter(const char* charsetName, std::basic_ostream<char>* stream);

  /// \brief Copies the charset, the shift state and the stream.
  OutputStreamConverter(const OutputStreamConverter& other) = default;
  /// \brief Takes over the other's charset, shift state and stream.
  OutputStreamConverter& operator=(const OutputStreamConverter& other);

  /// \brief The stored charset.
  CharEncoding getCharEncoding() const;
  /// \brief The charset that `charsetName` names; US_ASCII for an unknown or
  /// null name. Does not use the object.
  CharEncoding getCharEncoding(const char* charsetName) const;
  /// \brief The table's lower-case name of `encoding`; "us-ascii" for a
  /// value outside 1 to 8 (the charset such a value is written in).
  ///
  /// \return a static string: neither change nor free it.
  static const char* getCharEncodingName(CharEncoding encoding);

  /// \brief Zero-terminated narrow text in the ANSI code page (Shift_JIS for
  /// iso-2022-jp). A null text writes nothing.
  OutputStreamConverter& operator<<(const char* text);
  /// \brief Zero-terminated UTF-16 text. A null text writes nothing. A
  /// surrogate pair is one character only within one insertion.
  OutputStreamConverter& operator<<(const nox::WideChar* text);
#if !defined(_WIN32)
  /// \brief Zero-terminated UTF-32 text (wchar_t outside Windows), written as
  /// the same characters in UTF-16 would be.
  OutputStreamConverter& operator<<(const wchar_t* text);
#endif
  /// \brief The value in decimal ("%d"), written as narrow text.
  OutputStreamConverter& operator<<(int value);
  /// \brief The character as a one-character narrow text: '\\n' writes a
  /// line feed, not "10". The character 0 writes nothing.
  OutputStreamConverter& operator<<(char character);

  /// \name Insertions that do not compile
  /// Types that have no insertion of their own, each refused by name, so
  /// that the compiler says so instead of choosing int or char for them.
  /// @{

  /// \brief Deleted: a bool would otherwise be written as the number 1 or 0 (it
  /// promotes to int): write the text meant.
  OutputStreamConverter& operator<<(bool) = delete;
  /// \brief Deleted: there is no floating-point insertion: format the value into a
  /// text first.
  OutputStreamConverter& operator<<(float) = delete;
  /// \brief Deleted: there is no floating-point insertion: format the value into a
  /// text first.
  OutputStreamConverter& operator<<(double) = delete;
  /// \brief Deleted: there is no floating-point insertion: format the value into
  /// a text first.
  OutputStreamConverter& operator<<(long double) = delete;
  /// \brief Deleted: there is no insertion wider than int, nor an unsigned one: format
  /// the value into a text first.
  OutputStreamConverter& operator<<(long) = delete;
  /// \brief Deleted: there is no insertion wider than int, nor an unsigned one: format
  /// the value into a text first.
  OutputStreamConverter& operator<<(unsigned) = delete;
  /// \brief Deleted: there is no insertion wider than int, nor an unsigned one: format
  /// the value into a text first.
  OutputStreamConverter& operator<<(unsigned long) = delete;
  /// \brief Deleted: there is no insertion wider than int, nor an unsigned one: format
  /// the value into a text first.
  OutputStreamConverter& operator<<(long long) = delete;
  /// \brief Deleted: there is no insertion wider than int, nor an unsigned one: format
  /// the value into a text first.
  OutputStreamConverter& operator<<(unsigned long long) = delete;
  /// \brief Deleted: a wide character would otherwise be written as its number:
  /// insert a wide text (NOX_WIDE("x")) instead.
  OutputStreamConverter& operator<<(wchar_t) = delete;
  /// \brief Deleted: a wide character would otherwise be written as its number:
  /// insert a wide text (NOX_WIDE("x")) instead.
  OutputStreamConverter& operator<<(char16_t) = delete;
  /// \brief Deleted: a UTF-32 character is no unit of the converter: insert a wide
  /// text (NOX_WIDE("x")) instead.
  OutputStreamConverter& operator<<(char32_t) = delete;
  /// \brief Deleted: any pointer other than a text (an object's, or one to signed
  /// or unsigned char): the converter writes texts, not addresses.
  OutputStreamConverter& operator<<(const void*) = delete;
  /// @}

  /// \brief A manipulator of the converter: endl or flush.
  OutputStreamConverter& operator<<(OutputStreamConverter& (*manipulator)(OutputStreamConverter&));
  /// \brief A manipulator of narrow streams: std::endl acts as endl,
  /// std::flush as flush.
  ///
  /// A template only so that a plain `endl` under `using namespace std`
  /// still means the converter's own; manipulators of other streams (such
  /// as std::hex) do not compile.
  template <typename Stream = std::basic_ostream<char>,
            typename = std::enable_if_t<std::is_same_v<Stream, std::basic_ostream<char>>>>
  OutputStreamConverter& operator<<(Stream& (*manipulator)(Stream&)) {
    return applyStreamManipulator(manipulator);
  }

  /// \brief Flushes the stream; writes nothing and keeps the shift state.
  OutputStreamConverter& flush();

 private:
  // Runs a narrow stream's manipulator on a stream of its own, then writes
  // what it wrote through the converter and flushes when it flushed.
  OutputStreamConverter& applyStreamManipulator(
      std::basic_ostream<char>& (*manipulator)(std::basic_ostream<char>&));

  void multiByteTo8BitRow(const char* text);
  void wideCharTo8BitRow(const nox::WideChar* text);
  void multiByteToISO_646(const char* text);
  void wideCharToISO_646(const nox::WideChar* text);
  void multiByteToISO_2022_JP(const char* text);
  void wideCharToISO_2022_JP(const nox::WideChar* text);
  // Widens the half-width katakana at `kana` (merged with a sound mark that
  // follows, where such a kana exists) into the two JIS X 0208 bytes `jis`;
  // returns the first byte not yet converted.
  static const char* SJISKanaToJISKana(const char* kana, unsigned char jis[2]);
  void multiByteToUTF8(const char* text);
  void wideCharToUTF8(const nox::WideChar* text);

  CharEncoding charEncoding;
  int jisMode;  // ISO-2022-JP shift state: 2 single-byte (ESC ( J), 3 two-byte (ESC $ B)
  std::basic_ostream<char>* outStream;  // not owned
};

/// \brief Writes a line feed through the converter, then flushes its stream.
NOX_API OutputStreamConverter& endl(OutputStreamConverter& converter);
/// \brief Flushes the converter's stream.
NOX_API OutputStreamConverter& flush(OutputStreamConverter& converter);

#endif  // NOX_OUTPUT_STREAM_CONVERTER_H
