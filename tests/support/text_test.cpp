#include "support/text.h"

#include <gtest/gtest.h>

namespace vortash {
namespace {

TEST(TextTest, UpcaseInPlaceFoldsOnlyAsciiLetters) {
  std::string text = "n0xbbs.#nca \xe4\xf1";
  upcase_in_place(text);
  EXPECT_EQ("N0XBBS.#NCA \xe4\xf1", text);
}

}  // namespace
}  // namespace vortash
