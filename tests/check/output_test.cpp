// Texts of the check's results: control bytes made visible, JSON strings
// that stay valid for any bytes a station or a sysop's editor left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/output.h"

namespace vortash {
namespace {

TEST(CheckOutputTest, JsonStringsStayValidForAnyBytes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Net news", "\"Net news\""},
      {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
      {"a\tb\nc\x01\x7F", "\"a\\tb\\nc\\u0001\\u007F\""},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC \xF0\x9F\x93\xBB",
       "\"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC \xF0\x9F\x93\xBB\""},
      // Code page 437 letters, cut and overlong sequences, surrogates.
      {"\x8E\x99", "\"\\u008E\\u0099\""},
      {"x\xC3", "\"x\\u00C3\""},
      {"\xE2\x82", "\"\\u00E2\\u0082\""},
      {"\xC0\xAF", "\"\\u00C0\\u00AF\""},
      {"\xE0\x80\xAF", "\"\\u00E0\\u0080\\u00AF\""},
      {"\xED\xA0\x80", "\"\\u00ED\\u00A0\\u0080\""},
      {"\xF4\x90\x80\x80", "\"\\u00F4\\u0090\\u0080\\u0080\""},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(json, check::json_quoted(text)) << text;
}

TEST(CheckOutputTest, ShownKeepsAReportOnOneLine) {
  EXPECT_EQ("a\\x0Ab\\x09c\\x1A \\ \xC4", check::shown("a\nb\tc\x1A \\ \xC4"));
}

}  // namespace
}  // namespace vortash
