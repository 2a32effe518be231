#include "relay/recipients.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vortash {
namespace {

// Runs the parser over `lines` into a fresh recipient work file and returns
// what the file then holds (CR dropped).
std::string parse(const std::vector<std::string>& lines, char marker, std::string& mid_text) {
  // CTest runs the tests of this file at the same time: each has a file of its own.
  const std::string path = ::testing::TempDir() + "recipients_test_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                           std::to_string(getpid()) + ".tf3";
  DosFile file;
  EXPECT_TRUE(file.open(path, OpenMode::kWriteUpdate));
  for (const std::string& line : lines) parse_recipients(line, file, marker, mid_text);
  file.rewind();
  std::string text;
  for (int c = file.get(); c != EOF; c = file.get()) text.push_back(static_cast<char>(c));
  file.close();
  std::remove(path.c_str());
  return text;
}

TEST(RecipientsTest, WordsBecomeRecipientLines) {
  struct Case {
    std::vector<std::string> lines;
    const char* written;
  };
  const Case cases[] = {
      {{"To: KIVOR@BBSA USER1@BBSB, USER2\n"}, "USER1@BBSB\nUSER2\n"},
      {{"To: KIVOR@BBSA,USER1@BBSB,USER2\n"}, "USER1@BBSB\nUSER2\n"},
      {{"To: KIVOR@BBSA *NOXTO N1CALL\n"}, "*NOXTO\nN1CALL\n"},
      // Continuation lines: every word, a comma joined to a word only when
      // the first word carries it.
      {{"To: KIVOR@BBSA N1CALL,\n", " USER3@BBSC, USER4\n"}, "N1CALL\nUSER3@BBSC,\nUSER4\n"},
      {{" A@B,C@D E,F\n"}, "A@B,C@D\nE\nF\n"},
      {{"   \t \n"}, ""},
      // Words are not judged: ALL, #TAG and ***EOF pass as they are.
      {{" ALL #TAG ***EOF x\n"}, "ALL\n#TAG\n***EOF\nx\n"},
  };
  for (const Case& c : cases) {
    std::string mid_text = "untouched";
    EXPECT_EQ(c.written, parse(c.lines, '$', mid_text)) << c.lines.front();
  }
}

TEST(RecipientsTest, ExploderAddressCarriesTheSendersMid) {
  struct Case {
    const char* line;
    char marker;
    const char* mid_text;
  };
  const Case cases[] = {
      {"To: KIVOR@BBSA$ABCDEFGHIJKLMNOP N1\n", '$', "ABCDEFGHIJKL"},
      {"To: KIVOR@BBSA$ABCDEFGHIJKLMNOP N1\n", '%', "ABCDEFGHIJKL"},
      {"To: KIVOR@BBSA$ABCDEFGHIJKLMNOP N1\n", ' ', "$ABCDEFGHIJKL"},
      {"To: KIVOR@BBSA$$ID1$ID2 N1\n", '$', "ID1"},
      {"To: KIVOR@BBSA$ N1\n", '$', ""},
      {"To: KIVOR@BBSA N1\n", '$', ""},
  };
  for (const Case& c : cases) {
    std::string mid_text = "OLD";
    parse({c.line}, c.marker, mid_text);
    EXPECT_EQ(c.mid_text, mid_text) << c.line << " marker '" << c.marker << "'";
  }
  std::string mid_text = "KEPT";
  parse({" N1CALL$X\n"}, '$', mid_text);
  EXPECT_EQ("KEPT", mid_text);
}

TEST(RecipientsTest, EveryWordOfALongLineIsWritten) {
  std::string line = "To: KIVOR@BBSA";
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    line += " N" + std::to_string(i);
    expected += "N" + std::to_string(i) + "\n";
  }
  std::string mid_text;
  EXPECT_EQ(expected, parse({line + "\n"}, '$', mid_text));
}

}  // namespace
}  // namespace vortash
