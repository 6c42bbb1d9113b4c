// Host holder and its text rules: normalising the given text and its URL
// host form.
#include <gtest/gtest.h>

#include <string>

#include "net/CVelHost.h"
#include "net/host_text.h"

namespace {

struct HostCase {
  const char* given;
  const char* hostText;
  const char* urlHost;
};

// Given text -> normalised host text -> URL host form.
const HostCase kHostCases[] = {
    {"[fe80::1]:80", "fe80::1", "[fe80::1]"},
    {"[::1]", "::1", "[::1]"},
    {"::1", "::1", "[::1]"},
    {"192.0.2.7", "192.0.2.7", "192.0.2.7"},
    {"192.0.2.7:80", "192.0.2.7:80", "[192.0.2.7:80]"},
    {"srv01", "srv01", "srv01"},
    {"srv01:80", "srv01:80", "[srv01:80]"},
    {"[srv01]:80", "srv01", "srv01"},
    {"[srv01]", "[srv01]", "[srv01]"},
    {"[::1", "[::1", "[[::1]"},
    {"[]:80", "", ""},
    {"a]b[c:d", "c:d", "[c:d]"},
    {"", "", ""},
    // Beyond the first marks: a "]" before the "[" with nothing after it, and
    // brackets in the wrong order in the URL form (only presence counts).
    {"x]y[", "x]y[", "x]y["},
    {"]:[", "", ""},
    {"a]b[:", ":", "[:]"},
    {"[a:b]c]:80", "a:b", "[a:b]"},
};

class HostTextTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostTextTest, NormalisesAndFormsUrlHost) {
  const HostCase& c = GetParam();
  const nox::CVelHost host(std::string(c.given));
  EXPECT_EQ(host.getHostText(), c.hostText);
  EXPECT_EQ(host.getUrlHost(), c.urlHost);
  // The URL form leaves the holder as it was and gives the same text again.
  EXPECT_EQ(host.getUrlHost(), c.urlHost);
  EXPECT_EQ(host.getHostText(), c.hostText);
}

// The fetch builds its URL from the text rules alone, without a holder: they
// must give what the holder gives.
TEST_P(HostTextTest, TextRulesAloneGiveTheHoldersForms) {
  const HostCase& c = GetParam();
  const std::string normalised = nox::normaliseHostText(c.given);
  EXPECT_EQ(normalised, c.hostText);
  EXPECT_EQ(nox::urlHostForm(normalised), c.urlHost);
}

INSTANTIATE_TEST_SUITE_P(Table, HostTextTest, ::testing::ValuesIn(kHostCases));

}  // namespace
