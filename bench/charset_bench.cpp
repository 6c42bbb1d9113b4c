// charset_bench - MB/s of input through each path of OutputStreamConverter
// on a realistic page (table rows, half Japanese and half ASCII, written one
// cell at a time), beside
//   - put_baseline: a loop that only put()s the same output bytes, one call
//     per byte, into the same kind of stream: what the stream itself costs;
//   - iconv: glibc's iconv making the same conversion into memory.
// scripts/bench prints the ratio of each path to its put baseline, and the
// heap allocations per insertion (the converter's goal: at most one).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "OutputStreamConverter.h"

// Every heap allocation of the process, counted.
static std::atomic<std::size_t> heapAllocations{0};

void* operator new(std::size_t size) {
  heapAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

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
// page here is 932) and in UTF-16.
struct Page {
  std::vector<std::string> narrow;
  std::vector<WideString> wide;
  std::size_t narrowBytes = 0;
  std::size_t wideBytes = 0;
};

WideString widen(const std::string& utf8) {
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  std::string out(utf8.size() * 2 + 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* o = &out[0];
  std::size_t outLeft = out.size();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  WideString wide((out.size() - outLeft) / 2, 0);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<nox::WideChar>(static_cast<unsigned char>(out[2 * i]) |
                                         static_cast<unsigned char>(out[2 * i + 1]) << 8);
  }
  return wide;
}

std::string toSjis(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  std::string out(utf8.size() * 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* o = &out[0];
  std::size_t outLeft = out.size();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

const Page& page() {
  static const Page built = [] {
    const char* names[] = {"東京都千代田区丸の内", "大阪府大阪市北区梅田", "ｻｰﾊﾞｰ管理ｺﾝｿｰﾙ",
                           "ネットワーク設定の確認", "日本語のテキスト表示"};
    Page p;
    for (int row = 0; row < 400; ++row) {
      const std::string cells[] = {"<tr class=\"row\"><td class=\"name\">", names[row % 5],
                                   "</td><td class=\"value\">", "状態：正常　稼働中",
                                   "</td><td><a href=\"/detail?id=42\">details</a></td></tr>\n"};
      for (const std::string& cell : cells) {
        p.narrow.push_back(toSjis(cell));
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
    for (const WideString& cell : p.wide) converter << cell.c_str();
  } else {
    for (const std::string& cell : p.narrow) converter << cell.c_str();
  }
}

void converterPath(benchmark::State& state, CharEncoding encoding, bool wide) {
  MemoryBuffer buffer;
  std::ostream stream(&buffer);
  const std::size_t allocationsBefore = heapAllocations.load();
  for (auto _ : state) {
    buffer.reset();
    OutputStreamConverter converter(encoding, &stream);
    writePage(converter, wide);
    benchmark::DoNotOptimize(buffer.size());
  }
  const double insertions =
      static_cast<double>(state.iterations()) * static_cast<double>(page().narrow.size());
  state.counters["allocs_per_insertion"] =
      static_cast<double>(heapAllocations.load() - allocationsBefore) / insertions;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(wide ? page().wideBytes : page().narrowBytes));
}

void putBaseline(benchmark::State& state, CharEncoding encoding, bool wide) {
  // The converter's output, made once.
  MemoryBuffer first;
  std::ostream firstStream(&first);
  OutputStreamConverter converter(encoding, &firstStream);
  writePage(converter, wide);
  const std::string bytes(first.data(), first.size());

  MemoryBuffer buffer;
  std::ostream stream(&buffer);
  for (auto _ : state) {
    buffer.reset();
    for (char c : bytes) stream.put(c);
    benchmark::DoNotOptimize(buffer.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(wide ? page().wideBytes : page().narrowBytes));
}

void iconvPath(benchmark::State& state, const char* to, bool wide) {
  iconv_t cd = iconv_open(to, wide ? "UTF-16LE" : "CP932");
  std::vector<char> out(1 << 20);
  const Page& p = page();
  for (auto _ : state) {
    char* o = out.data();
    std::size_t outLeft = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const std::size_t cells = wide ? p.wide.size() : p.narrow.size();
    for (std::size_t i = 0; i < cells; ++i) {
      char* in = wide ? reinterpret_cast<char*>(const_cast<nox::WideChar*>(p.wide[i].data()))
                      : const_cast<char*>(p.narrow[i].data());
      std::size_t inLeft = wide ? p.wide[i].size() * sizeof(nox::WideChar) : p.narrow[i].size();
      iconv(cd, &in, &inLeft, &o, &outLeft);
    }
    benchmark::DoNotOptimize(o);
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
    {"iso-2022-jp/narrow", ISO_2022_JP, false, "ISO-2022-JP"},
    {"iso-2022-jp/wide", ISO_2022_JP, true, "ISO-2022-JP"},
    {"utf-8/narrow", UTF_8, false, "UTF-8"},
    {"utf-8/wide", UTF_8, true, "UTF-8"},
};

const bool registered = [] {
  // Narrow text is in Shift_JIS, so the ANSI code page is 932.
  setenv("NOX_ANSI_CODEPAGE", "932", 1);
  for (const Path& path : kPaths) {
    const std::string name = path.name;
    benchmark::RegisterBenchmark(("converter/" + name).c_str(), converterPath, path.encoding,
                                 path.wide);
    benchmark::RegisterBenchmark(("put_baseline/" + name).c_str(), putBaseline, path.encoding,
                                 path.wide);
    if (path.iconvTarget) {
      benchmark::RegisterBenchmark(("iconv/" + name).c_str(), iconvPath, path.iconvTarget,
                                   path.wide);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
