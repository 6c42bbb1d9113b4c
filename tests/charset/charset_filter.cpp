// charset_filter - writes a file's text through an OutputStreamConverter
// into another file, so that scripts can hold the converter's output against
// reference codecs and decoders (reference_check.py).
//
//   charset_filter [--references] [--count] [--view] CHARSET narrow|wide IN OUT
//     narrow: IN holds narrow text, inserted as one text.
//     wide:   IN holds UTF-16LE text, inserted as one text.
//     --references  numeric character references for what the charset
//                   cannot hold (Unmappable::CHARACTER_REFERENCE).
//     --count       prints "unmappable N", the converter's count, afterwards.
//     --view        inserts the text as a string view of the whole file
//                   (zeros inside are characters); otherwise as a
//                   zero-terminated text, which then must hold no zero.
//   charset_filter --acp
//     prints the ANSI code page in force.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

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

int usage() {
  std::fprintf(stderr,
               "usage: charset_filter [--references] [--count] [--view] CHARSET narrow|wide IN "
               "OUT | --acp\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--acp") {
    std::printf("%u\n", nox::platform::ansiCodePage());
    return 0;
  }
  bool references = false;
  bool count = false;
  bool view = false;
  int at = 1;
  for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; ++at) {
    const std::string option = argv[at];
    if (option == "--references") {
      references = true;
    } else if (option == "--count") {
      count = true;
    } else if (option == "--view") {
      view = true;
    } else {
      return usage();
    }
  }
  if (argc - at != 4) {
    return usage();
  }
  const char* charset = argv[at];
  const std::string mode = argv[at + 1];
  const char* inPath = argv[at + 2];
  const char* outPath = argv[at + 3];
  std::string input;
  if (!readFile(inPath, input)) {
    std::fprintf(stderr, "charset_filter: cannot read %s\n", inPath);
    return 2;
  }
  std::ofstream out(outPath, std::ios::binary);
  OutputStreamConverter converter(charset, &out);
  if (references) {
    converter.setUnmappable(OutputStreamConverter::Unmappable::CHARACTER_REFERENCE);
  }
  if (mode == "narrow") {
    if (view) {
      converter << std::string_view(input);
    } else {
      converter << input.c_str();
    }
  } else if (mode == "wide") {
    std::basic_string<nox::WideChar> wide(input.size() / 2, 0);
    for (std::size_t i = 0; i < wide.size(); ++i) {
      wide[i] = static_cast<nox::WideChar>(static_cast<unsigned char>(input[2 * i]) |
                                           static_cast<unsigned char>(input[2 * i + 1]) << 8);
    }
    if (view) {
      converter << std::basic_string_view<nox::WideChar>(wide);
    } else {
      converter << wide.c_str();
    }
  } else {
    std::fprintf(stderr, "charset_filter: unknown mode %s\n", mode.c_str());
    return 2;
  }
  out.close();
  if (count) {
    std::cout << "unmappable " << converter.getUnmappableCount() << "\n";
  }
  return out ? 0 : 1;
}
