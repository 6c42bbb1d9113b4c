// charset_bench - each path of OutputStreamConverter beside the same job
// done by ICU (ucnv, converters opened once) and by glibc's iconv (one
// descriptor, reset per insertion), per insertion size: a realistic page
// (table rows, about half Japanese and half ASCII; for wide text into
// iso-8859-1, big5, euc-kr and gb2312, whose code pages are not the ANSI
// code page 932 of the run, the same rows in French and German, traditional
// Chinese, Korean and simplified Chinese) cut into insertions of 16 B,
// 256 B, 4 KiB and 64 KiB of input. An anchor converts into memory and
// then writes the result into the same kind of stream with one write, which
// is the least a program using that library has to do. nkf, the command,
// stands beside the ISO-2022-JP path over a large text, as throughput.
//
// The rounds interleave nox and its anchors (the order swapped every round)
// and each figure is a median over the rounds; the ratio is the median of
// the rounds' anchor time / nox time, so above 1.0 nox is faster.
//
//   charset_bench [--rounds N] [--only TEXT] [--tsv] [--benchmark_out=FILE]
//     --only TEXT: only the rows whose path (as in the JSON) holds TEXT,
//     for a profiler's run.
//     --tsv: rows as workload, nox MB/s, anchor, anchor MB/s, ratio, tab-
//     separated, for scripts.
//     --benchmark_out=FILE: the medians also as JSON in Google Benchmark's
//     shape, as bench/bench_driver.py reads it: "converter/PATH" and
//     "icu/PATH", "iconv/PATH", "nkf/PATH", "write_baseline/PATH" with
//     bytes_per_second, PATH being charset/form/insertion bytes; the
//     converter's heap allocations per insertion beside it. Other
//     --benchmark_ options are taken and ignored.
#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "OutputStreamConverter.h"
#include "heap_count.h"

extern char** environ;

namespace {

using WideString = std::basic_string<nox::WideChar>;

// A stream buffer over memory that is reused for every pass.
class MemoryBuffer : public std::streambuf {
 public:
  MemoryBuffer() : storage_(1 << 22) { reset(); }
  void reset() { setp(storage_.data(), storage_.data() + storage_.size()); }
  std::size_t size() const { return static_cast<std::size_t>(pptr() - pbase()); }

 protected:
  int_type overflow(int_type c) override {
    const std::size_t used = size();
    storage_.resize(storage_.size() * 2);
    setp(storage_.data(), storage_.data() + storage_.size());
    pbump(static_cast<int>(used));
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

 private:
  std::vector<char> storage_;
};

// `text` recoded by glibc's iconv; used only to build the page.
std::string recode(const char* to, const char* from, const std::string& text) {
  iconv_t cd = iconv_open(to, from);
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* o = &out[0];
  std::size_t outLeft = out.size();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

WideString widen(const std::string& utf8) {
  const std::string bytes = recode("UTF-16LE", "UTF-8", utf8);
  WideString wide(bytes.size() / 2, 0);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<nox::WideChar>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  return wide;
}

// A page's language: the names, state and note of its table rows, and the
// code page its narrow text is in.
struct Language {
  const char* names[5];
  const char* state;
  const char* note;
  const char* narrowCodePage;  // glibc's name
};

// Index: the Page enumerator.
enum Page { kJapanese, kKorean, kTraditionalChinese, kSimplifiedChinese, kLatin };
static const Language kLanguages[] = {
    {{"東京都千代田区丸の内", "大阪府大阪市北区梅田", "ｻｰﾊﾞｰ管理ｺﾝｿｰﾙ", "ネットワーク設定の確認",
      "日本語のテキスト表示"},
     "状態：正常　稼働中",
     "サーバーの設定を確認しました。変更はありません。次回の確認は明日です。",
     "CP932"},
    {{"서울특별시 중구 세종대로", "부산광역시 해운대구", "서버 관리 콘솔", "네트워크 설정 확인",
      "한국어 텍스트 표시"},
     "상태: 정상　가동 중",
     "서버 설정을 확인했습니다. 변경 사항이 없습니다. 다음 확인은 내일입니다.",
     "CP949"},
    {{"台北市中正區重慶南路", "高雄市前鎮區中山路", "伺服器管理主控台", "網路設定的確認",
      "繁體中文文字顯示"},
     "狀態：正常　運作中",
     "已確認伺服器的設定。沒有變更。下次確認是明天。",
     "CP950"},
    {{"北京市东城区长安街", "上海市浦东新区世纪大道", "服务器管理控制台", "网络设置的确认",
      "简体中文文本显示"},
     "状态：正常　运行中",
     "已确认服务器的设置。没有变更。下次确认是明天。",
     "CP936"},
    {{"Zürich, Bahnhofstraße", "Köln, Domplatz", "Serveur de gestion", "Configuración de red",
      "Texte affiché en français"},
     "État : normal, en service",
     "La configuration du serveur a été vérifiée. Aucune modification. Prochaine "
     "vérification demain.",
     "CP1252"},
};

// The page in UTF-8, about 1 MiB: rows of markup around names, states and
// notes of the language (in Japanese, half-width katakana among them).
std::string pageUtf8(Page language) {
  const Language& words = kLanguages[language];
  std::string page;
  for (int row = 0; page.size() < (1u << 20); ++row) {
    page += "<tr class=\"row\"><td class=\"name\">";
    page += words.names[row % 5];
    page += "</td><td class=\"value\">";
    page += words.state;
    page += "</td><td>";
    page += words.note;
    page += "</td><td><a href=\"/detail?id=42\">details</a></td></tr>\n";
  }
  return page;
}

// The page cut into insertions of about `size` bytes of input each (never
// inside a character), `total` bytes in all.
struct Insertions {
  std::vector<std::string> narrow;  // in the language's code page
  std::vector<WideString> wide;     // UTF-16
  std::size_t narrowBytes = 0;
  std::size_t wideBytes = 0;
};

Insertions cut(std::size_t size, std::size_t total, Page language = kJapanese) {
  static std::string pages[sizeof kLanguages / sizeof kLanguages[0]];
  if (pages[language].empty()) {
    pages[language] = pageUtf8(language);
  }
  const std::string& utf8 = pages[language];
  Insertions insertions;
  std::size_t at = 0;
  while (insertions.narrowBytes < total) {
    // Whole UTF-8 characters, about `size` narrow bytes (a CJK character
    // is three UTF-8 bytes and two narrow bytes or one; a Latin letter two
    // and one).
    std::size_t end = at;
    std::size_t narrowBytes = 0;
    while (end < utf8.size() && narrowBytes < size) {
      const auto lead = static_cast<unsigned char>(utf8[end]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      narrowBytes += length == 1 || language == kLatin ? 1 : 2;
      end += length;
    }
    const std::string piece = utf8.substr(at, end - at);
    insertions.narrow.push_back(recode(kLanguages[language].narrowCodePage, "UTF-8", piece));
    insertions.wide.push_back(widen(piece));
    insertions.narrowBytes += insertions.narrow.back().size();
    insertions.wideBytes += insertions.wide.back().size() * sizeof(nox::WideChar);
    at = end >= utf8.size() ? 0 : end;
  }
  return insertions;
}

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One side of a row: a pass over all insertions.
struct Side {
  Side(std::string sideKey, std::string sideName, std::function<void()> work)
      : key(std::move(sideKey)), name(std::move(sideName)), pass(std::move(work)) {}
  std::string key;  // its name in the JSON output
  std::string name;
  std::function<void()> pass;
  int repeats = 1;              // passes per measurement, so that one lasts a few ms
  std::vector<double> seconds;  // per pass, one figure per round

  void calibrate() {
    const double once = secondsOf(pass);
    repeats = static_cast<int>(std::min(1000.0, std::max(1.0, 3e-3 / once)));
  }
  void measure() {
    const int times = repeats;
    seconds.push_back(secondsOf([this, times] {
                        for (int i = 0; i < times; ++i) {
                          pass();
                        }
                      }) /
                      times);
  }
};

struct Row {
  std::string workload;
  std::string path;  // charset/form/insertion bytes, for the JSON output
  double inputBytes = 0;
  double insertions = 0;
  Side nox;
  std::vector<Side> anchors;
};

struct Path {
  const char* name;
  const char* key;
  CharEncoding encoding;
  bool wide;
  const char* icuTarget;    // ICU converter of the output charset
  const char* iconvTarget;  // glibc's name, null: no iconv row
  Page page = kJapanese;    // the language of the text
  bool references = false;  // unmappable characters as "&#N;" (ICU: its XML escape)
};

// glibc's ISO-2022-JP refuses half-width katakana; its ISO-2022-JP-2 takes
// them (as JIS X 0201 katakana, where the converter widens them). ICU's
// ISO-2022-JP widens them as nox does.
const Path kPaths[] = {
    {"us-ascii narrow", "us-ascii/narrow", US_ASCII, false, "US-ASCII", "ASCII//TRANSLIT"},
    {"us-ascii wide", "us-ascii/wide", US_ASCII, true, "US-ASCII", "ASCII//TRANSLIT"},
    {"x-sjis wide", "x-sjis/wide", X_SJIS, true, "windows-932", "CP932"},
    {"iso-2022-jp narrow", "iso-2022-jp/narrow", ISO_2022_JP, false, "ISO-2022-JP",
     "ISO-2022-JP-2"},
    {"iso-2022-jp wide", "iso-2022-jp/wide", ISO_2022_JP, true, "ISO-2022-JP", "ISO-2022-JP-2"},
    {"utf-8 narrow", "utf-8/narrow", UTF_8, false, "UTF-8", "UTF-8"},
    {"utf-8 wide", "utf-8/wide", UTF_8, true, "UTF-8", "UTF-8"},
    // Wide text into the row charsets whose code page is not the ANSI code
    // page (932 here), each with a page in its own language.
    {"iso-8859-1 wide", "iso-8859-1/wide", ISO_8859_1, true, "windows-1252", "CP1252", kLatin},
    {"big5 wide", "big5/wide", BIG5, true, "windows-950", "CP950", kTraditionalChinese},
    {"euc-kr wide", "euc-kr/wide", EUC_KR, true, "windows-949", "CP949", kKorean},
    {"gb2312 wide", "gb2312/wide", GB2312, true, "windows-936", "CP936", kSimplifiedChinese},
    // The Japanese page into big5, which lacks kana (about a third of its
    // characters become "?"), and into euc-kr, which lacks some kanji and
    // the half-width katakana. glibc's iconv stops at the first character
    // that its target lacks, so it stands beside neither.
    {"big5 wide, Japanese", "big5/wide-lossy", BIG5, true, "windows-950", nullptr, kJapanese},
    {"euc-kr wide, Japanese", "euc-kr/wide-lossy", EUC_KR, true, "windows-949", nullptr, kJapanese},
    // The same with numeric character references, ICU with its XML escape.
    {"big5 wide, Japanese, &#N;", "big5/wide-references", BIG5, true, "windows-950", nullptr,
     kJapanese, true},
    {"euc-kr wide, Japanese, &#N;", "euc-kr/wide-references", EUC_KR, true, "windows-949", nullptr,
     kJapanese, true},
};

// Everything one row needs that outlives its construction.
struct Fixture {
  Insertions insertions;
  MemoryBuffer buffer;
  std::ostream stream{&buffer};
  UConverter* icuSource = nullptr;  // windows-932, for narrow input
  UConverter* icuTarget = nullptr;
  iconv_t iconvDescriptor{};
  std::vector<char> scratch;
  std::vector<UChar> pivot = std::vector<UChar>(1024);

  Fixture() = default;
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;
  ~Fixture() {
    if (icuSource) {
      ucnv_close(icuSource);
    }
    if (icuTarget) {
      ucnv_close(icuTarget);
    }
  }
};

std::vector<std::unique_ptr<Fixture>> fixtures;

UConverter* openIcu(const char* name) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name, &error);
  if (U_FAILURE(error)) {
    std::fprintf(stderr, "charset_bench: ICU has no converter %s\n", name);
    std::exit(1);
  }
  return converter;
}

Side noxSide(Fixture& f, CharEncoding encoding, bool wide, bool references = false) {
  return {"converter", "nox", [&f, encoding, wide, references] {
            f.buffer.reset();
            OutputStreamConverter converter(encoding, &f.stream);
            if (references) {
              converter.setUnmappable(OutputStreamConverter::Unmappable::CHARACTER_REFERENCE);
            }
            if (wide) {
              for (const WideString& text : f.insertions.wide) {
                converter << text.c_str();
              }
            } else {
              for (const std::string& text : f.insertions.narrow) {
                converter << text.c_str();
              }
            }
          }};
}

Side icuSide(Fixture& f, const Path& path) {
  f.icuTarget = openIcu(path.icuTarget);
  if (path.references) {
    UErrorCode error = U_ZERO_ERROR;
    ucnv_setFromUCallBack(f.icuTarget, UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr,
                          nullptr, &error);
  }
  if (!path.wide) {
    f.icuSource = openIcu("windows-932");
  }
  return {"icu", "ICU", [&f, wide = path.wide] {
            f.buffer.reset();
            char* out = f.scratch.data();
            const auto room = static_cast<int32_t>(f.scratch.size());
            if (wide) {
              for (const WideString& text : f.insertions.wide) {
                UErrorCode error = U_ZERO_ERROR;
                const int32_t length =
                    ucnv_fromUChars(f.icuTarget, out, room, text.c_str(), -1, &error);
                f.stream.write(out, length);
              }
              return;
            }
            for (const std::string& text : f.insertions.narrow) {
              char* target = out;
              const char* source = text.c_str();
              UChar* pivotSource = f.pivot.data();
              UChar* pivotTarget = f.pivot.data();
              UErrorCode error = U_ZERO_ERROR;
              ucnv_convertEx(f.icuTarget, f.icuSource, &target, out + room, &source, nullptr,
                             f.pivot.data(), &pivotSource, &pivotTarget,
                             f.pivot.data() + f.pivot.size(), true, true, &error);
              f.stream.write(out, target - out);
            }
          }};
}

Side iconvSide(Fixture& f, const Path& path) {
  f.iconvDescriptor = iconv_open(path.iconvTarget, path.wide ? "UTF-16LE" : "CP932");
  return {"iconv", "iconv", [&f, wide = path.wide] {
            f.buffer.reset();
            auto convert = [&f](const char* input, std::size_t bytes) {
              char* in = const_cast<char*>(input);
              char* out = f.scratch.data();
              std::size_t outLeft = f.scratch.size();
              iconv(f.iconvDescriptor, nullptr, nullptr, nullptr, nullptr);
              iconv(f.iconvDescriptor, &in, &bytes, &out, &outLeft);
              iconv(f.iconvDescriptor, nullptr, nullptr, &out, &outLeft);
              f.stream.write(f.scratch.data(), out - f.scratch.data());
            };
            if (wide) {
              for (const WideString& text : f.insertions.wide) {
                convert(reinterpret_cast<const char*>(text.c_str()),
                        text.size() * sizeof(nox::WideChar));
              }
            } else {
              for (const std::string& text : f.insertions.narrow) {
                convert(text.c_str(), std::strlen(text.c_str()));
              }
            }
          }};
}

// Runs `nkf` with `input` on its standard input and its output thrown away.
void runNkf(const std::string& inputPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char arg0[] = "nkf";
  char sjisIn[] = "-S";
  char jisOut[] = "-j";
  char* argv[] = {arg0, sjisIn, jisOut, nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "nkf", &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

bool haveNkf() { return std::system("command -v nkf >/dev/null 2>&1") == 0; }

std::vector<Row> buildRows() {
  const std::size_t sizes[] = {16, 256, 4096, 65536};
  std::vector<Row> rows;
  for (const Path& path : kPaths) {
    for (std::size_t size : sizes) {
      fixtures.push_back(std::make_unique<Fixture>());
      Fixture& f = *fixtures.back();
      f.insertions = cut(size, 1u << 19, path.page);
      f.scratch.resize(4 * size + 4096);
      char label[64];
      std::snprintf(label, sizeof label, "%s, %zu B", path.name, size);
      Row row{label,
              std::string(path.key) + "/" + std::to_string(size),
              static_cast<double>(path.wide ? f.insertions.wideBytes : f.insertions.narrowBytes),
              static_cast<double>(f.insertions.narrow.size()),
              noxSide(f, path.encoding, path.wide, path.references),
              {}};
      row.anchors.push_back(icuSide(f, path));
      if (path.iconvTarget != nullptr) {
        row.anchors.push_back(iconvSide(f, path));
      }
      rows.push_back(std::move(row));
    }
  }
  // The x-sjis narrow path writes the text as it is: its anchor is the
  // stream's own formatted insertion of the same texts.
  for (std::size_t size : sizes) {
    fixtures.push_back(std::make_unique<Fixture>());
    Fixture& f = *fixtures.back();
    f.insertions = cut(size, 1u << 19);
    char label[64];
    std::snprintf(label, sizeof label, "x-sjis narrow, %zu B", size);
    Row row{label,
            "x-sjis/narrow/" + std::to_string(size),
            static_cast<double>(f.insertions.narrowBytes),
            static_cast<double>(f.insertions.narrow.size()),
            noxSide(f, X_SJIS, false),
            {}};
    row.anchors.push_back({"write_baseline", "ostream <<", [&f] {
                             f.buffer.reset();
                             for (const std::string& text : f.insertions.narrow) {
                               f.stream << text.c_str();
                             }
                           }});
    rows.push_back(std::move(row));
  }
  if (haveNkf()) {
    fixtures.push_back(std::make_unique<Fixture>());
    Fixture& f = *fixtures.back();
    f.insertions = cut(65536, 4u << 20);
    char path[] = "/tmp/charset_bench_nkf_XXXXXX";
    const int fd = mkstemp(path);
    for (const std::string& text : f.insertions.narrow) {
      if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::fprintf(stderr, "charset_bench: cannot write %s\n", path);
        std::exit(1);
      }
    }
    close(fd);
    const std::string input = path;
    Row row{"iso-2022-jp narrow, 4 MiB in 64 KiB insertions",
            "iso-2022-jp/narrow/4MiB",
            static_cast<double>(f.insertions.narrowBytes),
            static_cast<double>(f.insertions.narrow.size()),
            noxSide(f, ISO_2022_JP, false),
            {}};
    row.anchors.push_back({"nkf", "nkf -S -j (command)", [input] { runNkf(input); }});
    rows.push_back(std::move(row));
  } else {
    std::fprintf(stderr, "charset_bench: no nkf command; its row is left out\n");
  }
  return rows;
}

// The medians as Google Benchmark's JSON (see the head of this file).
bool writeJson(const char* file, const std::vector<Row>& rows) {
  std::FILE* out = std::fopen(file, "w");
  if (out == nullptr) {
    return false;
  }
  std::fprintf(out, "{\"benchmarks\": [\n");
  const char* separator = "";
  for (const Row& row : rows) {
    const std::size_t before = nox::bench::heapAllocations();
    row.nox.pass();
    const double allocations =
        static_cast<double>(nox::bench::heapAllocations() - before) / row.insertions;
    std::fprintf(out,
                 "%s{\"name\": \"converter/%s\", \"bytes_per_second\": %.0f, "
                 "\"allocs_per_insertion\": %.3f}",
                 separator, row.path.c_str(), row.inputBytes / median(row.nox.seconds),
                 allocations);
    separator = ",\n";
    for (const Side& anchor : row.anchors) {
      std::fprintf(out, ",\n{\"name\": \"%s/%s\", \"bytes_per_second\": %.0f}", anchor.key.c_str(),
                   row.path.c_str(), row.inputBytes / median(anchor.seconds));
    }
  }
  std::fprintf(out, "\n]}\n");
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Narrow text is in Shift_JIS, so the ANSI code page is 932.
  setenv("NOX_ANSI_CODEPAGE", "932", 1);
  int rounds = 15;
  bool tsv = false;
  const char* json = nullptr;
  const char* only = nullptr;
  const char kJsonOption[] = "--benchmark_out=";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else if (std::strcmp(argv[i], "--tsv") == 0) {
      tsv = true;
    } else if (std::strncmp(argv[i], kJsonOption, sizeof kJsonOption - 1) == 0) {
      json = argv[i] + sizeof kJsonOption - 1;
    } else if (std::strncmp(argv[i], "--benchmark_", 12) != 0) {
      std::fprintf(stderr,
                   "usage: charset_bench [--rounds N] [--only TEXT] [--tsv] "
                   "[--benchmark_out=FILE]\n");
      return 2;
    }
  }
  std::vector<Row> rows = buildRows();
  if (only != nullptr) {
    rows.erase(
        std::remove_if(rows.begin(), rows.end(),
                       [only](const Row& row) { return row.path.find(only) == std::string::npos; }),
        rows.end());
  }
  for (Row& row : rows) {  // a warm-up pass of each side, not counted
    row.nox.pass();
    row.nox.calibrate();
    for (Side& anchor : row.anchors) {
      anchor.pass();
      anchor.calibrate();
    }
  }
  for (int round = 0; round < rounds; ++round) {
    for (Row& row : rows) {
      if (round % 2 == 0) {
        row.nox.measure();
      }
      for (Side& anchor : row.anchors) {
        anchor.measure();
      }
      if (round % 2 == 1) {
        row.nox.measure();
      }
    }
  }
  if (!tsv) {
    std::printf("%-48s %12s  %-22s %12s %7s\n", "workload", "nox MB/s", "anchor", "anchor MB/s",
                "ratio");
  }
  for (const Row& row : rows) {
    const double noxRate = row.inputBytes / median(row.nox.seconds) / 1e6;
    for (const Side& anchor : row.anchors) {
      std::vector<double> ratios;
      for (std::size_t i = 0; i < anchor.seconds.size(); ++i) {
        ratios.push_back(anchor.seconds[i] / row.nox.seconds[i]);
      }
      const double anchorRate = row.inputBytes / median(anchor.seconds) / 1e6;
      std::printf(tsv ? "%s\t%.1f\t%s\t%.1f\t%.2f\n" : "%-48s %12.1f  %-22s %12.1f %7.2f\n",
                  row.workload.c_str(), noxRate, anchor.name.c_str(), anchorRate, median(ratios));
    }
  }
  if (json != nullptr && !writeJson(json, rows)) {
    std::fprintf(stderr, "charset_bench: cannot write %s\n", json);
    return 1;
  }
  return 0;
}
