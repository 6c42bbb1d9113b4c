// charset_filter - writes a file's text through an OutputStreamConverter
// into another file, so that scripts can hold the converter's output against
// reference codecs and decoders (reference_check.py).
//
//   charset_filter CHARSET narrow|wide IN OUT
//     narrow: IN holds narrow text (no zero byte), inserted as one text.
//     wide:   IN holds UTF-16LE text (no zero unit), inserted as one text.
//   charset_filter --acp
//     prints the ANSI code page in force.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "OutputStreamConverter.h"
#include "platform/code_page.h"

namespace {

bool readFile(const char* path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--acp") {
    std::printf("%u\n", nox::platform::ansiCodePage());
    return 0;
  }
  if (argc != 5) {
    std::fprintf(stderr, "usage: charset_filter CHARSET narrow|wide IN OUT | --acp\n");
    return 2;
  }
  std::string input;
  if (!readFile(argv[3], input)) {
    std::fprintf(stderr, "charset_filter: cannot read %s\n", argv[3]);
    return 2;
  }
  std::ofstream out(argv[4], std::ios::binary);
  OutputStreamConverter converter(argv[1], &out);
  const std::string mode = argv[2];
  if (mode == "narrow") {
    converter << input.c_str();
  } else if (mode == "wide") {
    std::basic_string<nox::WideChar> wide(input.size() / 2, 0);
    for (std::size_t i = 0; i < wide.size(); ++i) {
      wide[i] = static_cast<nox::WideChar>(static_cast<unsigned char>(input[2 * i]) |
                                           static_cast<unsigned char>(input[2 * i + 1]) << 8);
    }
    converter << wide.c_str();
  } else {
    std::fprintf(stderr, "charset_filter: unknown mode %s\n", argv[2]);
    return 2;
  }
  out.close();
  return out ? 0 : 1;
}
