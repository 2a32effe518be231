// The shared kinds of list lines and relay group lines: each must agree with
// what the explosion and the relay header of a real run do with the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lists/list_file.h"
#include "testing/bbs_dir.h"
#include "testing/records.h"

namespace vortash {
namespace {

// Checks the two line classifiers against real runs, so that a classifier and the exploder cannot
// drift apart unnoticed. Each table case states the expected kind, then feeds the same line
// through explode() and looks at the output: routing lines for list lines, the To: header for
// group lines. The last test calls the helpers directly, without a run.
class ListLineKindTest : public testing::BbsDir {
 protected:
  // Explodes one list message from N9CALL over `list` and returns ofil.
  std::string explode(const std::string& list) {
    // A run appends to its output, so a file left by the previous case would add its records to
    // this one's count.
    std::filesystem::remove("vortash.imp");
    write_dos("sys/LIST.dst", list);
    write_dos("vortash.exp", "SP LIST @ MYBBS < N9CALL $BID1\nNet\nHello\n/EX\n");
    EXPECT_EQ(0, run({"MYBBS"}));
    return read_dos("vortash.imp");
  }
};

TEST_F(ListLineKindTest, ListLineKindAgreesWithTheExplosion) {
  struct Case {
    std::string line;
    ListLineKind kind;
  };
  // N9CALL must not be an entry here: it sends the message, and a sender who is a member gets no
  // copy. *NOLIST counts as kOther although service_option() knows it.
  const std::vector<Case> cases = {
      {"N1CALL", ListLineKind::kEntry},          {"1CALL@BBS", ListLineKind::kEntry},
      {"P/N3CALL@BBS2 x", ListLineKind::kEntry}, {"#N1CALL", ListLineKind::kComment},
      {"*confirm", ListLineKind::kOption},       {"*FREPLY", ListLineKind::kOption},
      {"*routehere", ListLineKind::kOption},     {"*ROUTE", ListLineKind::kOther},
      {"*CONFRIM", ListLineKind::kOther},        {"*NOLIST", ListLineKind::kOther},
      {" N1CALL", ListLineKind::kOther},         {"\tN1CALL", ListLineKind::kOther},
      {"-N1CALL", ListLineKind::kOther},         {"***EOF", ListLineKind::kOther},
      {"", ListLineKind::kOther},                {"\xC4N1CALL", ListLineKind::kOther},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.kind, list_line_kind(c.line)) << c.line;
    // Every copy carries one routing line; a notice carries none.
    const std::size_t copies = testing::lines_starting(explode(c.line + "\n"), "R:").size();
    EXPECT_EQ(c.kind == ListLineKind::kEntry ? 1U : 0U, copies) << c.line;
  }
}

TEST_F(ListLineKindTest, GroupLineKindAgreesWithTheRelayHeader) {
  struct Case {
    std::string line;
    GroupLineKind kind;
    std::string header;  // the relay copy's To: header; N5CALL follows the line
  };
  // An item keeps its leading separators: "  N1CALL x" follows the joining ", " and so shows three
  // spaces, while the text after the word is dropped. The end marker closes the group, so N5CALL
  // is missing from that header.
  const std::vector<Case> cases = {
      {"N1CALL joined", GroupLineKind::kItem, "To: KIVOR@BBS3, N1CALL,\n N5CALL\n"},
      {"  N1CALL x", GroupLineKind::kItem, "To: KIVOR@BBS3,   N1CALL,\n N5CALL\n"},
      {",N1CALL", GroupLineKind::kItem, "To: KIVOR@BBS3, ,N1CALL,\n N5CALL\n"},
      {"*CONFIRM", GroupLineKind::kItem, "To: KIVOR@BBS3, *CONFIRM,\n N5CALL\n"},
      {"kivor@BBS9", GroupLineKind::kNestedGroup, "To: KIVOR@BBS3, kivor@BBS9,\n N5CALL\n"},
      {"# note", GroupLineKind::kComment, "To: KIVOR@BBS3, N5CALL\n"},
      {" ,\t", GroupLineKind::kNoWord, "To: KIVOR@BBS3, N5CALL\n"},
      {"*** EOF", GroupLineKind::kEndMarker, "To: KIVOR@BBS3\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.kind, group_line_kind(c.line)) << c.line;
    const std::string out = explode("KIVOR@BBS3\n" + c.line + "\nN5CALL\n");
    const std::size_t to = out.find("To: ");
    // Fatal, because substr() throws when it starts at npos.
    ASSERT_NE(std::string::npos, to) << c.line;
    EXPECT_EQ(c.header, out.substr(to, out.find("Resent-Sender:") - to)) << c.line;
  }
}

TEST(ListFileHelpersTest, RelayItemsServiceOptionsAndGroupEntries) {
  // Leading separators stay, and the item ends at the first separator after its word; separators
  // alone give an empty item.
  EXPECT_EQ("   N5CALL", relay_item("   N5CALL  joined"));
  EXPECT_EQ(", N5CALL", relay_item(", N5CALL,N6CALL"));
  EXPECT_EQ("", relay_item(" \t,\r\n"));

  EXPECT_EQ(ServiceOption::kNolist, service_option("*nolist please"));
  // Longer words match by their beginning, but a shortened option does not.
  EXPECT_EQ(ServiceOption::kRestrict, service_option("*RESTRICTED"));
  EXPECT_EQ(ServiceOption::kNone, service_option("*RESTRIC"));
  EXPECT_EQ(ServiceOption::kNone, service_option("*NOLIS"));

  // A group needs the call KIVOR, in any case and with or without a prefix, plus a non-empty
  // at-field.
  EXPECT_TRUE(opens_relay_group(split_entry("KIVOR@BBS3")));
  EXPECT_TRUE(opens_relay_group(split_entry("B/kivor@BBS3")));
  EXPECT_FALSE(opens_relay_group(split_entry("KIVOR")));
  EXPECT_FALSE(opens_relay_group(split_entry("KIVOR@")));
  EXPECT_FALSE(opens_relay_group(split_entry("N1CALL@KIVOR")));
}

}  // namespace
}  // namespace vortash
