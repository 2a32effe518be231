/*
 * Checks that case folding touches ASCII letters only, in place, in a copy cut to 64 characters,
 * and in prefix and equality comparison, with bytes above 127 mixed in to show that they stay as
 * they are.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include <string>

namespace vortash {
namespace {

TEST(TextTest, UpcaseInPlaceFoldsOnlyAsciiLetters) {
  std::string text = "n0xbbs.#nca \xe4\xf1";
  upcase_in_place(text);
  EXPECT_EQ("N0XBBS.#NCA \xe4\xf1", text);
}

TEST(TextTest, UpcaseCopyKeepsAtMost64Characters) {
  // 52 characters, then 18 more.
  const std::string head = "r:950102/1304z @:n0xbbs.#nca.ca.usa.noam [vortash] \xe4";
  ASSERT_EQ(52u, head.size());
  // 52 + 18 makes 70 characters, so 6 are cut and 12 of the q's remain; the next check sits
  // exactly at the limit.
  const std::string copy = upcase_copy(head + std::string(18, 'q'));
  EXPECT_EQ("R:950102/1304Z @:N0XBBS.#NCA.CA.USA.NOAM [VORTASH] \xe4" + std::string(12, 'Q'), copy);
  EXPECT_EQ(std::string(64, 'A'), upcase_copy(std::string(64, 'a')));
  EXPECT_EQ("N0XBBS", upcase_copy("n0xbbs"));
  EXPECT_EQ("", upcase_copy(""));
}

TEST(TextTest, KeywordComparisonIgnoresAsciiCaseOnly) {
  // The high bytes and the brackets differ by 0x20, as a letter's two cases do ('[' is 0x5B, '{'
  // is 0x7B), so ignoring that bit everywhere would match them.
  const struct {
    const char* text;
    const char* keyword;
    bool starts;
  } cases[] = {
      {"subject: sendlist", "SUBJECT:", true},
      {"*confi", "*CONFI", true},
      {"*CONF", "*CONFI", false},  // shorter than the keyword
      {"Reply-To: x", "reply-to: ", true},
      {"\xe4" "bc", "\xc4" "BC", false},  // bytes of 128 and above are not folded
      {"[\\", "{|", false},  // neither are the neighbours of the letters
      {"anything", "", true},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.starts, starts_with_nocase(c.text, c.keyword)) << c.text << " / " << c.keyword;
  }
  EXPECT_TRUE(equals_nocase("N0xBbs", "n0XbBS"));
  EXPECT_FALSE(equals_nocase("N0XBBS", "N0XBBS2"));
  EXPECT_FALSE(equals_nocase("@", "`"));
}

}  // namespace
}  // namespace vortash
