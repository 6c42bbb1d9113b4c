// iso_2022_jp.cpp - Shift_JIS text to an ISO-2022-JP byte stream: single
// bytes in JIS X 0201 Roman, two-byte characters in JIS X 0208, half-width
// katakana widened to their full-width forms. The shift state lives in the
// converter (jisMode) from one insertion to the next, so an escape is written
// only when the mode changes.
#include "OutputStreamConverter.h"

#include "charset/byte_writer.h"
#include "charset/code_page_text.h"
#include "charset/growing_text.h"
#include "charset/jis_mode.h"
#include "charset/unmappable.h"
#include "platform/code_page.h"

namespace {

// The full-width JIS X 0208 form (first byte, second byte) of each half-width
// katakana; the two sound marks become the spacing marks. Index: the
// Shift_JIS byte - 0xA1 (bytes A1 to DF).
// clang-format off
static const unsigned char kanaTable[63][2] = {
    {0x21, 0x23},  // A1 。
    {0x21, 0x56},  // A2 「
    {0x21, 0x57},  // A3 」
    {0x21, 0x22},  // A4 、
    {0x21, 0x26},  // A5 ・
    {0x25, 0x72},  // A6 ヲ
    {0x25, 0x21},  // A7 ァ
    {0x25, 0x23},  // A8 ィ
    {0x25, 0x25},  // A9 ゥ
    {0x25, 0x27},  // AA ェ
    {0x25, 0x29},  // AB ォ
    {0x25, 0x63},  // AC ャ
    {0x25, 0x65},  // AD ュ
    {0x25, 0x67},  // AE ョ
    {0x25, 0x43},  // AF ッ
    {0x21, 0x3C},  // B0 ー
    {0x25, 0x22},  // B1 ア
    {0x25, 0x24},  // B2 イ
    {0x25, 0x26},  // B3 ウ
    {0x25, 0x28},  // B4 エ
    {0x25, 0x2A},  // B5 オ
    {0x25, 0x2B},  // B6 カ
    {0x25, 0x2D},  // B7 キ
    {0x25, 0x2F},  // B8 ク
    {0x25, 0x31},  // B9 ケ
    {0x25, 0x33},  // BA コ
    {0x25, 0x35},  // BB サ
    {0x25, 0x37},  // BC シ
    {0x25, 0x39},  // BD ス
    {0x25, 0x3B},  // BE セ
    {0x25, 0x3D},  // BF ソ
    {0x25, 0x3F},  // C0 タ
    {0x25, 0x41},  // C1 チ
    {0x25, 0x44},  // C2 ツ
    {0x25, 0x46},  // C3 テ
    {0x25, 0x48},  // C4 ト
    {0x25, 0x4A},  // C5 ナ
    {0x25, 0x4B},  // C6 ニ
    {0x25, 0x4C},  // C7 ヌ
    {0x25, 0x4D},  // C8 ネ
    {0x25, 0x4E},  // C9 ノ
    {0x25, 0x4F},  // CA ハ
    {0x25, 0x52},  // CB ヒ
    {0x25, 0x55},  // CC フ
    {0x25, 0x58},  // CD ヘ
    {0x25, 0x5B},  // CE ホ
    {0x25, 0x5E},  // CF マ
    {0x25, 0x5F},  // D0 ミ
    {0x25, 0x60},  // D1 ム
    {0x25, 0x61},  // D2 メ
    {0x25, 0x62},  // D3 モ
    {0x25, 0x64},  // D4 ヤ
    {0x25, 0x66},  // D5 ユ
    {0x25, 0x68},  // D6 ヨ
    {0x25, 0x69},  // D7 ラ
    {0x25, 0x6A},  // D8 リ
    {0x25, 0x6B},  // D9 ル
    {0x25, 0x6C},  // DA レ
    {0x25, 0x6D},  // DB ロ
    {0x25, 0x6F},  // DC ワ
    {0x25, 0x73},  // DD ン
    {0x21, 0x2B},  // DE ゛
    {0x21, 0x2C},  // DF ゜
};
// clang-format on

// {half-width kana, JIS byte 1, JIS byte 2} for the kana that merge with a
// following voiced sound mark (DE) into one full-width kana. Index: none,
// searched in order; the record {0, 0, 0} ends the table.
// clang-format off
static const unsigned char voicedKanaTable[22][3] = {
    {0xB3, 0x25, 0x74},  // ｳﾞ ヴ
    {0xB6, 0x25, 0x2C},  // ｶﾞ ガ
    {0xB7, 0x25, 0x2E},  // ｷﾞ ギ
    {0xB8, 0x25, 0x30},  // ｸﾞ グ
    {0xB9, 0x25, 0x32},  // ｹﾞ ゲ
    {0xBA, 0x25, 0x34},  // ｺﾞ ゴ
    {0xBB, 0x25, 0x36},  // ｻﾞ ザ
    {0xBC, 0x25, 0x38},  // ｼﾞ ジ
    {0xBD, 0x25, 0x3A},  // ｽﾞ ズ
    {0xBE, 0x25, 0x3C},  // ｾﾞ ゼ
    {0xBF, 0x25, 0x3E},  // ｿﾞ ゾ
    {0xC0, 0x25, 0x40},  // ﾀﾞ ダ
    {0xC1, 0x25, 0x42},  // ﾁﾞ ヂ
    {0xC2, 0x25, 0x45},  // ﾂﾞ ヅ
    {0xC3, 0x25, 0x47},  // ﾃﾞ デ
    {0xC4, 0x25, 0x49},  // ﾄﾞ ド
    {0xCA, 0x25, 0x50},  // ﾊﾞ バ
    {0xCB, 0x25, 0x53},  // ﾋﾞ ビ
    {0xCC, 0x25, 0x56},  // ﾌﾞ ブ
    {0xCD, 0x25, 0x59},  // ﾍﾞ ベ
    {0xCE, 0x25, 0x5C},  // ﾎﾞ ボ
    {0x00, 0x00, 0x00},
};
// clang-format on

// The same for the semi-voiced sound mark (DF).
static const unsigned char semiVoicedKanaTable[6][3] = {
    {0xCA, 0x25, 0x51},  // ﾊﾟ パ
    {0xCB, 0x25, 0x54},  // ﾋﾟ ピ
    {0xCC, 0x25, 0x57},  // ﾌﾟ プ
    {0xCD, 0x25, 0x5A},  // ﾍﾟ ペ
    {0xCE, 0x25, 0x5D},  // ﾎﾟ ポ
    {0x00, 0x00, 0x00},
};

const char kEnterJis0208[] = "\x1b$B";
const char kEnterJisRoman[] = "\x1b(J";

constexpr unsigned char kVoicedMark = 0xDE;
constexpr unsigned char kSemiVoicedMark = 0xDF;

bool isHalfWidthKana(unsigned byte) { return byte >= 0xA1 && byte <= 0xDF; }

// Shift_JIS lead and trail bytes. A lead byte from F0 on starts a
// character of the user-defined area or a vendor extension, which JIS X
// 0208 lacks.
bool isShiftJisLead(unsigned byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
bool hasJis0208Form(unsigned lead) { return lead < 0xF0; }
bool isTrail(unsigned byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }

// The JIS X 0208 bytes (row, cell, each 0x21 to 0x7E) of the Shift_JIS pair
// `lead`, `trail`, which the caller has checked (isShiftJisLead,
// hasJis0208Form, isTrail). Each lead byte covers two JIS rows: the trail
// bytes 9F to FC give the cells of the second, 21 to 7E; in the first the
// trail bytes 40 to 7E and 80 to 9E give the cells 21 to 5F and 60 to 7E,
// closing the gap that the trail byte 7F (never used) leaves.
void shiftJisToJis0208(unsigned lead, unsigned trail, unsigned char jis[2]) {
  unsigned row = 2 * (lead - (lead <= 0x9F ? 0x71 : 0xB1)) + 1;
  unsigned cell;
  if (trail >= 0x9F) {
    row += 1;
    cell = trail - 0x7E;
  } else if (trail >= 0x80) {
    cell = trail - 0x20;
  } else {
    cell = trail - 0x1F;
  }
  jis[0] = static_cast<unsigned char>(row);
  jis[1] = static_cast<unsigned char>(cell);
}

// ESC, SO and SI are the stream's own shift controls: taken from the text
// they would change how a browser reads the rest of the page, behind the
// converter's back.
bool isShiftControl(unsigned byte) { return byte == 0x1B || byte == 0x0E || byte == 0x0F; }

const unsigned char* findKana(const unsigned char (*table)[3], unsigned kana) {
  for (; (*table)[0] != 0; ++table) {
    if ((*table)[0] == kana) {
      return *table;
    }
  }
  return nullptr;
}

}  // namespace

const char* OutputStreamConverter::SJISKanaToJISKana(const char* kana, const char* end,
                                                     unsigned char jis[2]) {
  const auto* at = reinterpret_cast<const unsigned char*>(kana);
  const unsigned next = kana + 1 < end ? at[1] : 0;
  const unsigned char* merged = nullptr;
  if (next == kVoicedMark) {
    merged = findKana(voicedKanaTable, at[0]);
  } else if (next == kSemiVoicedMark) {
    merged = findKana(semiVoicedKanaTable, at[0]);
  }
  if (merged != nullptr) {
    jis[0] = merged[1];
    jis[1] = merged[2];
    return kana + 2;  // the mark is consumed
  }
  jis[0] = kanaTable[at[0] - 0xA1][0];
  jis[1] = kanaTable[at[0] - 0xA1][1];
  return kana + 1;  // a mark that did not merge is converted on its own
}

namespace {

// The character that the `bytes` (1 or 2) Shift_JIS bytes at `at` stand
// for in code page 932 (a pair of the user-defined area, or an IBM
// extension, that JIS X 0208 lacks; a single byte 80, A0 or FD to FF, which
// 932 reads as U+0080 and U+F8F0 to U+F8F3); 0 when the page reads none
// there.
char32_t characterOf(const unsigned char* at, int bytes) {
  nox::WideChar wide[2];
  const int units = nox::platform::multiByteToWide(
      nox::platform::kShiftJisCodePage, reinterpret_cast<const char*>(at), bytes, wide, 2);
  return units == 1 ? static_cast<char32_t>(wide[0]) : 0;
}

}  // namespace

void OutputStreamConverter::multiByteToISO_2022_JP(std::string_view text) {
  using nox::charset::kJis0208Mode;
  using nox::charset::kJisRomanMode;
  nox::charset::ByteWriter out(*outStream);
  // The escape is a formatted insertion of its own, after the bytes before
  // it. The mode changes only once the escape is in the stream: a stream
  // that refused it is still in the old mode for whoever reads it, so once
  // the caller mends the stream the next character is escaped again.
  auto enter = [&](int mode) {
    if (jisMode == mode) {
      return;
    }
    out.drain();
    *outStream << (mode == kJis0208Mode ? kEnterJis0208 : kEnterJisRoman);
    if (!outStream->fail()) {
      jisMode = mode;
    }
  };
  // What JIS cannot carry is written in single-byte mode: "?", or the
  // character's reference where the text says which character it is.
  auto unmapped = [&](char32_t c) {
    enter(kJisRomanMode);
    ++unmappableCount;
    if (c == 0 || unmappable != Unmappable::CHARACTER_REFERENCE) {
      out.put('?');
      return;
    }
    char reference[nox::charset::kMaxReferenceBytes];
    out.put(reference, nox::charset::writeCharacterReference(c, reference));
  };

  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = at + text.size();
  while (at < end) {
    const unsigned b = *at;
    if (b < 0x80) {
      if (isShiftControl(b)) {
        unmapped(0);
      } else {
        enter(kJisRomanMode);
        out.put(static_cast<unsigned char>(b));
      }
      ++at;
    } else if (isHalfWidthKana(b)) {
      enter(kJis0208Mode);
      unsigned char jis[2];
      at = reinterpret_cast<const unsigned char*>(SJISKanaToJISKana(
          reinterpret_cast<const char*>(at), reinterpret_cast<const char*>(end), jis));
      out.put(jis[0]);
      out.put(jis[1]);
    } else if (!isShiftJisLead(b)) {
      unmapped(characterOf(at, 1));  // a byte that starts no JIS character (80, A0, FD to FF)
      ++at;
    } else {
      if (at + 1 == end) {
        break;  // a lead byte cut off by the end of the text: nothing for it
      }
      const unsigned s2 = at[1];
      if (!isTrail(s2)) {
        // No character: "?". The byte after the lead stays for the next
        // step, so a line feed or a quote is never swallowed.
        unmapped(0);
        at += s2 < 0x80 ? 1 : 2;
        continue;
      }
      if (!hasJis0208Form(b)) {
        unmapped(characterOf(at, 2));  // a character that JIS X 0208 lacks
        at += 2;
        continue;
      }
      enter(kJis0208Mode);
      unsigned char jis[2];
      shiftJisToJis0208(b, s2, jis);
      out.put(jis[0]);
      out.put(jis[1]);
      at += 2;
    }
  }
  out.drain();
}

void OutputStreamConverter::wideCharToISO_2022_JP(WideView text) {
  // The narrow path reads Shift_JIS, so wide text goes to code page 932
  // whatever the ANSI code page is; what 932 lacks is handled there, and
  // what 932 has but JIS X 0208 lacks by the narrow path.
  nox::charset::GrowingText sjis;
  nox::charset::Unmapped unmapped{unmappable == Unmappable::CHARACTER_REFERENCE, unmappableCount};
  if (nox::charset::wideToCodePage(nox::platform::kShiftJisCodePage, text.data(), text.size(), sjis,
                                   unmapped)) {
    multiByteToISO_2022_JP(sjis.view());
  }
}
