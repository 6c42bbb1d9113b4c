// charset_bench - MB/s of input through each path of OutputStreamConverter
// on a realistic page (table rows, about half Japanese and half ASCII,
// written one cell at a time), beside
//   - put_baseline: a loop that only put()s the same output bytes, one call
//     per byte, into the same kind of stream: what the stream costs when
//     every byte is a call of its own;
//   - write_baseline: the same bytes, one write() per cell: the least the
//     stream can cost for these insertions;
//   - iconv: glibc's iconv making the same conversion into memory.
// scripts/bench prints the ratio of each path to its put baseline, and the
// heap allocations per insertion (the converter's goal: at most one).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "OutputStreamConverter.h"
#include "heap_count.h"

namespace {

using WideString = std::basic_string<nox::WideChar>;

// A stream buffer over memory that is reused for every iteration.
class MemoryBuffer : public std::streambuf {
 public:
  MemoryBuffer() : storage_(1 << 20) { reset(); }
  void reset() { setp(storage_.data(), storage_.data() + storage_.size()); }
  std::size_t size() const { return static_cast<std::size_t>(pptr() - pbase()); }
  const char* data() const { return pbase(); }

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

// The page as the cells a CGI program writes, in Shift_JIS (the ANSI code
// page here is 932) and in UTF-16: rows of markup around Japanese names,
// states and notes, so that a little under half of the Shift_JIS bytes are
// Japanese (half-width katakana among them).
struct Page {
  std::vector<std::string> narrow;
  std::vector<WideString> wide;
  std::size_t narrowBytes = 0;
  std::size_t wideBytes = 0;
};

// `text` recoded by glibc's iconv; used only to build the page.
std::string recode(const char* to, const char* from, const std::string& text) {
  iconv_t cd = iconv_open(to, from);
  std::string out(text.size() * 4, '\0');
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

const Page& page() {
  static const Page built = [] {
    const char* names[] = {"東京都千代田区丸の内", "大阪府大阪市北区梅田", "ｻｰﾊﾞｰ管理ｺﾝｿｰﾙ",
                           "ネットワーク設定の確認", "日本語のテキスト表示"};
    Page p;
    for (int row = 0; row < 400; ++row) {
      const std::string cells[] = {
          "<tr class=\"row\"><td class=\"name\">",
          names[row % 5],
          "</td><td class=\"value\">",
          "状態：正常　稼働中",
          "</td><td>",
          "サーバーの設定を確認しました。変更はありません。次回の確認は明日です。",
          "</td><td><a href=\"/detail?id=42\">details</a></td></tr>\n"};
      for (const std::string& cell : cells) {
        p.narrow.push_back(recode("CP932", "UTF-8", cell));
        p.wide.push_back(widen(cell));
        p.narrowBytes += p.narrow.back().size();
        p.wideBytes += p.wide.back().size() * sizeof(nox::WideChar);
      }
    }
    return p;
  }();
  return built;
}

void writePage(OutputStreamConverter& converter, bool wide) {
  const Page& p = page();
  if (wide) {
    for (const WideString& cell : p.wide) {
      converter << cell.c_str();
    }
  } else {
    for (const std::string& cell : p.narrow) {
      converter << cell.c_str();
    }
  }
}

void converterPath(benchmark::State& state, CharEncoding encoding, bool wide) {
  MemoryBuffer buffer;
  std::ostream stream(&buffer);
  const std::size_t allocationsBefore = nox::bench::heapAllocations();
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's own counter
    buffer.reset();
    OutputStreamConverter converter(encoding, &stream);
    writePage(converter, wide);
    benchmark::DoNotOptimize(buffer.size());
  }
  const double insertions =
      static_cast<double>(state.iterations()) * static_cast<double>(page().narrow.size());
  state.counters["allocs_per_insertion"] =
      static_cast<double>(nox::bench::heapAllocations() - allocationsBefore) / insertions;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(wide ? page().wideBytes : page().narrowBytes));
}

// What the converter writes for each cell of the page, in order.
std::vector<std::string> outputPerCell(CharEncoding encoding, bool wide) {
  MemoryBuffer buffer;
  std::ostream stream(&buffer);
  OutputStreamConverter converter(encoding, &stream);
  std::vector<std::string> pieces;
  const Page& p = page();
  for (std::size_t i = 0; i < p.narrow.size(); ++i) {
    const std::size_t before = buffer.size();
    if (wide) {
      converter << p.wide[i].c_str();
    } else {
      converter << p.narrow[i].c_str();
    }
    pieces.emplace_back(buffer.data() + before, buffer.size() - before);
  }
  return pieces;
}

// The converter's output bytes, one put per byte: the stream's cost when
// every byte is a call of its own.
void putBaseline(benchmark::State& state, CharEncoding encoding, bool wide) {
  std::string bytes;
  for (const std::string& piece : outputPerCell(encoding, wide)) {
    bytes += piece;
  }
  MemoryBuffer buffer;
  std::ostream stream(&buffer);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's own counter
    buffer.reset();
    for (char c : bytes) {
      stream.put(c);
    }
    benchmark::DoNotOptimize(buffer.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(wide ? page().wideBytes : page().narrowBytes));
}

// The converter's output bytes, one write per cell: the least the stream
// can cost for the same insertions.
void writeBaseline(benchmark::State& state, CharEncoding encoding, bool wide) {
  const std::vector<std::string> pieces = outputPerCell(encoding, wide);
  MemoryBuffer buffer;
  std::ostream stream(&buffer);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's own counter
    buffer.reset();
    for (const std::string& piece : pieces) {
      stream.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
    benchmark::DoNotOptimize(buffer.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(wide ? page().wideBytes : page().narrowBytes));
}

// glibc's iconv over the same cells into memory. A page that iconv cannot
// convert whole would be measured on less work than the converter does, so
// the run is refused instead.
void iconvPath(benchmark::State& state, const char* to, const char* from, bool wide) {
  iconv_t cd = iconv_open(to, from);
  std::vector<char> out(1 << 20);
  const Page& p = page();
  const std::size_t cells = wide ? p.wide.size() : p.narrow.size();
  auto convertPage = [&]() {
    char* o = out.data();
    std::size_t outLeft = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    bool whole = true;
    for (std::size_t i = 0; i < cells; ++i) {
      char* in = wide ? reinterpret_cast<char*>(const_cast<nox::WideChar*>(p.wide[i].data()))
                      : const_cast<char*>(p.narrow[i].data());
      std::size_t inLeft = wide ? p.wide[i].size() * sizeof(nox::WideChar) : p.narrow[i].size();
      whole = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1) && whole;
    }
    benchmark::DoNotOptimize(o);
    return whole;
  };
  if (!convertPage()) {
    state.SkipWithError("iconv cannot convert the whole page");
  }
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's own counter
    convertPage();
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(wide ? p.wideBytes : p.narrowBytes));
}

struct Path {
  const char* name;
  CharEncoding encoding;
  bool wide;
  const char* iconvTarget;  // null: no iconv counterpart
};

const Path kPaths[] = {
    {"us-ascii/narrow", US_ASCII, false, nullptr},
    {"us-ascii/wide", US_ASCII, true, nullptr},
    {"x-sjis/narrow", X_SJIS, false, nullptr},
    {"x-sjis/wide", X_SJIS, true, "CP932"},
    // glibc's ISO-2022-JP refuses half-width katakana; its ISO-2022-JP-2
    // takes them (as JIS X 0201 katakana, ESC ( I, where the converter
    // widens them).
    {"iso-2022-jp/narrow", ISO_2022_JP, false, "ISO-2022-JP-2"},
    {"iso-2022-jp/wide", ISO_2022_JP, true, "ISO-2022-JP-2"},
    {"utf-8/narrow", UTF_8, false, "UTF-8"},
    {"utf-8/wide", UTF_8, true, "UTF-8"},
};

void registerPaths() {
  for (const Path& path : kPaths) {
    const std::string name = path.name;
    benchmark::RegisterBenchmark(("converter/" + name).c_str(), converterPath, path.encoding,
                                 path.wide);
    benchmark::RegisterBenchmark(("put_baseline/" + name).c_str(), putBaseline, path.encoding,
                                 path.wide);
    benchmark::RegisterBenchmark(("write_baseline/" + name).c_str(), writeBaseline, path.encoding,
                                 path.wide);
    if (path.iconvTarget) {
      benchmark::RegisterBenchmark(("iconv/" + name).c_str(), iconvPath, path.iconvTarget,
                                   path.wide ? "UTF-16LE" : "CP932", path.wide);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Narrow text is in Shift_JIS, so the ANSI code page is 932.
  setenv("NOX_ANSI_CODEPAGE", "932", 1);
  registerPaths();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
