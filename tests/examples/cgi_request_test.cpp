// The example's query string: only a checked path on the configured upstream
// and one of the converter's charset names get through.
#include <gtest/gtest.h>

#include <string>

#include "cgi_request.h"
#include "utf8_text.h"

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

// The page's source and the unmappable choice: two values each, the first
// the default; anything else is refused rather than guessed at.
TEST(ExampleRequest, TakesTheSourceAndTheUnmappableChoice) {
  using example::PageSource;
  const struct {
    const char* query;
    bool accepted;
    PageSource source;
    bool references;
  } cases[] = {
      {"path=/a", true, PageSource::ansiCodePage, false},
      {"path=/a&source=ansi&unmappable=question-mark", true, PageSource::ansiCodePage, false},
      {"path=/a&source=utf-8", true, PageSource::utf8, false},
      {"path=/a&unmappable=reference&charset=big5", true, PageSource::ansiCodePage, true},
      {"path=/a&source=utf-8&unmappable=reference", true, PageSource::utf8, true},
      {"path=/a&source=UTF-8", false, PageSource::ansiCodePage, false},
      {"path=/a&source=", false, PageSource::ansiCodePage, false},
      {"path=/a&source=utf-8&source=ansi", false, PageSource::ansiCodePage, false},
      {"path=/a&unmappable=references", false, PageSource::ansiCodePage, false},
      {"path=/a&unmappable=reference&unmappable=reference", false, PageSource::ansiCodePage, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    example::PageRequest request;
    std::string error;
    ASSERT_EQ(example::parsePageRequest(c.query, request, error), c.accepted) << error;
    if (!c.accepted) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(request.source, c.source);
    EXPECT_EQ(request.characterReferences, c.references);
    // Written back, the request reads as itself.
    example::PageRequest again;
    ASSERT_TRUE(example::parsePageRequest(example::pageQuery(request), again, error)) << error;
    EXPECT_EQ(again.path, request.path);
    EXPECT_EQ(again.charset, request.charset);
    EXPECT_EQ(again.source, request.source);
    EXPECT_EQ(again.characterReferences, request.characterReferences);
  }
}

// UTF-8 pages widened as a browser reads them. The expected units are
// Python's bytes.decode("utf-8-sig", "replace") in UTF-16, which replaces
// each maximal malformed subpart with one U+FFFD, as WHATWG decoders do.
TEST(ExampleUtf8Page, WidensAsABrowserDecodes) {
  const struct {
    const char* bytes;
    std::u16string units;
  } cases[] = {
      {"", u""},
      {"\xef\xbb\xbf"
       "a",
       u"a"},                         // the byte order mark goes
      {"a\xef\xbb\xbf", u"a\ufeff"},  // only at the start
      {"a\xc3\xa9\xe3\x81\x82\xf0\x9f\x98\x80", u"a\u00e9\u3042\U0001f600"},
      {"\xc0\x80", u"\ufffd\ufffd"},                      // overlong
      {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},            // a surrogate
      {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // past U+10FFFF
      {"\xe3\x81", u"\ufffd"},                            // cut off at the end
      {"\xe3\x81"
       "a",
       u"\ufffd"
       "a"},  // cut off by ASCII
      {"\xf0\x9f\x98", u"\ufffd"},
      {"\x80\xbf\xff", u"\ufffd\ufffd\ufffd"},  // no lead byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const example::WideText wide = example::widenUtf8(c.bytes);
    EXPECT_EQ(std::u16string(wide.begin(), wide.end()), c.units);
  }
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
      {"path=/a&source=latin1", "unknown source; source is ansi or utf-8"},
      {"path=/a&unmappable=x", "unknown unmappable; unmappable is question-mark or reference"},
      {"path=/a&source=ansi&source=ansi", "source given twice"},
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
