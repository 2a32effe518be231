#include "message/export_record.h"

#include <gtest/gtest.h>

namespace vortash {
namespace {

TEST(ExportRecordTest, SendAndEndLinesAreKnownByTheirFirstCharacters) {
  struct Case {
    const char* line;
    bool send;
    bool end;
  };
  const Case cases[] = {
      {"SP MYLIST @ N0XBBS < N0CALL\n", true, false},
      {"sp x\n", true, false},
      {"Sb ALL\n", true, false},
      {"SPAM\n", true, false},
      {" SP MYLIST\n", false, false},
      {"S\n", false, false},
      {"/EX\n", false, true},
      {"/ex\n", false, true},
      {"/EXIT now\n", false, true},
      {"/E\n", false, false},
      {" /EX\n", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.send, is_send_line(c.line)) << c.line;
    EXPECT_EQ(c.end, is_end_line(c.line)) << c.line;
  }
}

TEST(ExportRecordTest, SendLineFieldsFollowTheirMarkWords) {
  struct Case {
    const char* line;
    const char* to_name;
    const char* to_at;
    const char* sender;
  };
  const Case cases[] = {
      {"SP MYLIST @ N0XBBS < N0CALL $12345_N0BBS\n", "MYLIST", "N0XBBS", "N0CALL"},
      {"SP MYLIST < N0CALL @ N0XBBS\n", "MYLIST", "N0XBBS", "N0CALL"},
      // "@N0XBBS" is a hit: the at-field is the word after it, the lone "<".
      {"SP MYLIST @N0XBBS < N0CALL\n", "MYLIST", "<", "N0CALL"},
      {"SB\tALL\t@\tWW\t<\tN1CALL\r\n", "ALL", "WW", "N1CALL"},
      // Only nine words are taken: the "<" in word 10 is never seen.
      {"SP L w3 w4 w5 w6 w7 w8 w9 < N1CALL\n", "L", "", ""},
      // A mark word that is the last word gives nothing.
      {"SP MYLIST @ N0XBBS <\n", "MYLIST", "N0XBBS", ""},
      {"SP MYLIST\n", "MYLIST", "", ""},
      {"SP\n", "", "", ""},
      // The search starts at word 3: word 2 is always the addressee.
      {"SP @ X < N1CALL\n", "@", "", "N1CALL"},
  };
  for (const Case& c : cases) {
    const SendLineFields fields = parse_send_line(c.line);
    EXPECT_EQ(c.to_name, fields.to_name) << c.line;
    EXPECT_EQ(c.to_at, fields.to_at) << c.line;
    EXPECT_EQ(c.sender, fields.sender_call) << c.line;
  }
}

}  // namespace
}  // namespace vortash
