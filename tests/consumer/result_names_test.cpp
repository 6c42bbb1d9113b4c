// The named results of nox::httpAccess: every value the fetch can give has a
// text of its own, and values it never gives are called unknown.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cgi_HTTPAccess.h"
#include "http/fetch_helpers.h"
#include "webfetch/abi.h"

namespace {

TEST(ResultNames, EveryResultOfTheFetchHasATextOfItsOwn) {
  // What the fetch gives by itself, then what it maps from "Get".
  std::map<int, std::string> texts;
  for (int result : {1, -2, -20, -21}) {
    texts[result] = nox::httpAccessResultText(result);
  }
  for (int returned : {400, 407, 500, 501, 502, 503, 504, 404}) {
    texts[nox::mapFetchResult(returned)] = nox::httpAccessResultText(nox::mapFetchResult(returned));
  }
  for (int code = webfetch::kFileOpenFailed; code >= webfetch::kReplyTooLarge; --code) {
    texts[nox::mapFetchResult(code)] = nox::httpAccessResultText(nox::mapFetchResult(code));
  }
  std::map<std::string, int> owners;
  for (const auto& [result, text] : texts) {
    SCOPED_TRACE(result);
    EXPECT_NE(text, "unknown result");
    EXPECT_TRUE(owners.emplace(text, result).second) << "shared with " << owners[text];
  }
  // The fifteen results of the mapping table and the fetch's own.
  EXPECT_EQ(texts.size(), 15u);
}

TEST(ResultNames, ValuesTheFetchNeverGivesAreUnknown) {
  for (int value : {0, 2, 200, -1, -9, -13, -19, -24}) {
    EXPECT_STREQ(nox::httpAccessResultText(value), "unknown result") << value;
  }
}

}  // namespace
