// The example's query string: only a checked path on the configured upstream
// and one of the converter's charset names get through.
#include <gtest/gtest.h>

#include <string>

#include "cgi_request.h"

namespace {

struct Case {
  const char* query;
  bool accepted;
  const char* path;
  const char* charset;
};

TEST(ExampleRequest, AcceptsOnlyACheckedPathAndAKnownCharset) {
  const Case cases[] = {
      {"path=/pages/a.html&charset=x-sjis", true, "/pages/a.html", "x-sjis"},
      {"charset=UTF-8&path=/a", true, "/a", "utf-8"},
      {"path=/a", true, "/a", "utf-8"},  // the default charset
      {"path=%2Fpages%2Fa.html&charset=ISO-2022-JP", true, "/pages/a.html", "iso-2022-jp"},
      {"path=/a&other=1&&charset=gb2312", true, "/a", "gb2312"},
      {"path=/a~b_c-d.e", true, "/a~b_c-d.e", "utf-8"},
      // Refused paths: relative, traversing, with a query, host or odd bytes.
      {"", false, "", ""},
      {"charset=utf-8", false, "", ""},
      {"path=", false, "", ""},
      {"path=pages/a.html", false, "", ""},
      {"path=/pages/../secret", false, "", ""},
      {"path=/pages/%2E%2E/secret", false, "", ""},
      {"path=/./a", false, "", ""},
      {"path=/a?b=1", false, "", ""},
      {"path=/a%3Fb", false, "", ""},
      {"path=@evil.example/a", false, "", ""},
      {"path=/a+b", false, "", ""},
      {"path=/a%0D%0AX:1", false, "", ""},
      {"path=/a%00b", false, "", ""},
      {"path=/%E3%81%82", false, "", ""},
      {"path=/a%2", false, "", ""},
      {"path=/a%zz", false, "", ""},
      {"path=/a&path=/b", false, "", ""},
      // Refused charsets: names the converter would silently serve as us-ascii.
      {"path=/a&charset=utf8", false, "", ""},
      {"path=/a&charset=shift_jis", false, "", ""},
      {"path=/a&charset=", false, "", ""},
      {"path=/a&charset=utf-8%20", false, "", ""},
      {"path=/a&charset=utf-8&charset=big5", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    example::PageRequest request;
    std::string error;
    ASSERT_EQ(example::parsePageRequest(c.query, request, error), c.accepted) << error;
    if (c.accepted) {
      EXPECT_EQ(request.path, c.path);
      EXPECT_EQ(request.charset, c.charset);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
  example::PageRequest longRequest;
  std::string error;
  EXPECT_TRUE(example::parsePageRequest("path=/" + std::string(255, 'a'), longRequest, error));
  EXPECT_FALSE(example::parsePageRequest("path=/" + std::string(256, 'a'), longRequest, error));
}

// The reasons say what is wrong: a missing path is called missing, not
// malformed, and an unknown charset comes with the eight names to choose from.
TEST(ExampleRequest, ReasonsNameWhatIsWrong) {
  const struct {
    const char* query;
    const char* reason;
  } cases[] = {
      {"", "path is missing"},
      {"charset=utf-8", "path is missing"},
      {"path=", "path must be an absolute path of letters, digits and - . _ ~ /"},
      {"path=a", "path must be an absolute path of letters, digits and - . _ ~ /"},
      {"path=/a&charset=shift_jis",
       "unknown charset; charset is one of us-ascii, iso-8859-1, iso-2022-jp, utf-8, x-sjis, "
       "big5, euc-kr, gb2312"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    example::PageRequest request;
    std::string error;
    EXPECT_FALSE(example::parsePageRequest(c.query, request, error));
    EXPECT_EQ(error, c.reason);
  }
}

}  // namespace
