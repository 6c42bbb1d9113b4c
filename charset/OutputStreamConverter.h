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
/// The charsets, the Windows code page each one's text is written in, and
/// what each does:
///
/// | charset     | code page | narrow text                              | wide text            |
/// |-------------|-----------|------------------------------------------|----------------------|
/// | us-ascii    | (ASCII)   | bytes 01-7F as they are, "?" for others  | 0001-007F, else "?"  |
/// | iso-8859-1  | 1252      | as it is where the ANSI code page is     | in the charset's     |
/// | x-sjis      | 932       | the charset's own; elsewhere widened     | code page            |
/// | big5        | 950       | from the ANSI code page and written in   |                      |
/// | euc-kr      | 949       | the charset's code page                  |                      |
/// | gb2312      | 936       |                                          |                      |
/// | iso-2022-jp | 932, JIS  | read as Shift_JIS                        | through 932          |
/// | utf-8       | UTF-8     | widened from the ANSI code page          | encoded              |
///
/// iso-8859-1 is written in code page 1252, as browsers read a page labelled
/// iso-8859-1. iso-2022-jp writes JIS X 0201 Roman and JIS X 0208 with
/// ESC ( J and ESC $ B, half-width katakana widened. One process can write
/// every charset at once, whatever its ANSI code page.
///
/// A character that the charset cannot hold becomes "?" (the default), or,
/// after setUnmappable(Unmappable::CHARACTER_REFERENCE), its HTML numeric
/// character reference "&#NNNN;", which browsers read in every charset (not
/// for utf-8, which holds every character). getUnmappableCount() tells how
/// many characters did not make it, so that a program can tell a lossy page
/// from a whole one. No look-alike is ever written in a character's place.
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

#include <cstddef>
#include <ostream>
#include <string_view>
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
  /// \brief What a converter writes for a character that its charset cannot
  /// hold.
  enum class Unmappable : int {
    /// "?", one for each character; narrow us-ascii text gives one for each
    /// byte (the trail byte of a two-byte character included, ASCII or
    /// not), and a wide surrogate pair two, as Windows' code pages write it.
    /// The default.
    QUESTION_MARK = 0,
    /// The character's HTML numeric character reference in decimal
    /// ("&#12354;"; a surrogate pair gives one reference to its code point).
    /// A lone surrogate, or a byte that starts no character of the narrow
    /// text's code page, still gives "?". Used by us-ascii, iso-8859-1,
    /// x-sjis, big5, euc-kr, gb2312 and iso-2022-jp (in its single-byte
    /// mode); utf-8 holds every character and never needs it.
    CHARACTER_REFERENCE = 1,
  };

  /// \brief A converter for `encoding` over `stream`.
  ///
  /// A null `stream` makes every insertion do nothing. An `encoding` outside
  /// 1 to 8 is kept as given and written like US_ASCII.
  OutputStreamConverter(CharEncoding encoding, std::basic_ostream<char>* stream);
  /// \brief A converter for the charset named `charsetName` (case of ASCII
  /// letters ignored) over `stream`; an unknown or null name selects
  /// US_ASCII.
  OutputStreamConverter(const char* charsetName, std::basic_ostream<char>* stream);

  /// \brief Copies the charset, the shift state, the stream, the unmappable
  /// choice and its count.
  OutputStreamConverter(const OutputStreamConverter& other) = default;
  /// \brief Takes over the other's charset, shift state, stream, unmappable
  /// choice and count.
  OutputStreamConverter& operator=(const OutputStreamConverter& other);

  /// \brief The stored charset.
  CharEncoding getCharEncoding() const;
  /// \brief Chooses what characters that the charset cannot hold become
  /// from the next insertion on. A value outside Unmappable is taken as
  /// QUESTION_MARK.
  OutputStreamConverter& setUnmappable(Unmappable choice);
  /// \brief The current choice; QUESTION_MARK until setUnmappable.
  Unmappable getUnmappable() const;
  /// \brief The characters that the converter could not write as
  /// themselves since it was made or the count was reset: each "?" or
  /// reference that stands for a character counts one (a character that
  /// narrow us-ascii text writes as two "?" counts one). Lone surrogates
  /// count too, in every charset (utf-8 writes U+FFFD for them).
  std::size_t getUnmappableCount() const;
  /// \brief Sets the count of unmappable characters back to 0.
  void resetUnmappableCount();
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
  /// \brief Narrow text of the view's length, written as the zero-terminated
  /// form is: it need not end in a zero byte, and a zero byte inside it is
  /// written as the character U+0000.
  OutputStreamConverter& operator<<(std::string_view text);
  /// \brief UTF-16 text of the view's length, as the zero-terminated form;
  /// a zero unit inside it is the character U+0000.
  OutputStreamConverter& operator<<(std::basic_string_view<nox::WideChar> text);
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
  /// Values that an insertion would otherwise cut to int, or write as a
  /// number where a character is meant: format them into a text first.
  /// @{
  OutputStreamConverter& operator<<(bool) = delete;
  OutputStreamConverter& operator<<(float) = delete;
  OutputStreamConverter& operator<<(double) = delete;
  OutputStreamConverter& operator<<(long double) = delete;
  OutputStreamConverter& operator<<(long) = delete;
  OutputStreamConverter& operator<<(unsigned) = delete;
  OutputStreamConverter& operator<<(unsigned long) = delete;
  OutputStreamConverter& operator<<(long long) = delete;
  OutputStreamConverter& operator<<(unsigned long long) = delete;
  OutputStreamConverter& operator<<(wchar_t) = delete;
  OutputStreamConverter& operator<<(char16_t) = delete;
  OutputStreamConverter& operator<<(char32_t) = delete;
  /// Any pointer other than a text.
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

  // The converters of each charset, over texts of a known length (zero
  // bytes and units inside are characters).
  using WideView = std::basic_string_view<nox::WideChar>;
  void multiByteTo8BitRow(std::string_view text);
  void wideCharTo8BitRow(WideView text);
  void multiByteToISO_646(std::string_view text);
  void wideCharToISO_646(WideView text);
  void multiByteToISO_2022_JP(std::string_view text);
  void wideCharToISO_2022_JP(WideView text);
  // Widens the half-width katakana at `kana` (merged with a sound mark that
  // follows before `end`, where such a kana exists) into the two JIS X 0208
  // bytes `jis`; returns the first byte not yet converted.
  static const char* SJISKanaToJISKana(const char* kana, const char* end, unsigned char jis[2]);
  void multiByteToUTF8(std::string_view text);
  void wideCharToUTF8(WideView text);

  // The first three fields keep their places and meanings; the rest came
  // later and follow them.
  CharEncoding charEncoding;
  int jisMode;  // ISO-2022-JP shift state: 2 single-byte (ESC ( J), 3 two-byte (ESC $ B)
  std::basic_ostream<char>* outStream;  // not owned
  Unmappable unmappable;                // what characters that the charset lacks become
  std::size_t unmappableCount;          // characters not written as themselves
};

/// \brief Writes a line feed through the converter, then flushes its stream.
NOX_API OutputStreamConverter& endl(OutputStreamConverter& converter);
/// \brief Flushes the converter's stream.
NOX_API OutputStreamConverter& flush(OutputStreamConverter& converter);

#endif  // NOX_OUTPUT_STREAM_CONVERTER_H
