// The one reading of a list file, the walker's: the kind it gives each line
// must agree with what the explosion and the relay header of a real run do
// with the line, and wherever the run sends otherwise than the lines read in
// an editor say, the check must name the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "check/lint.h"
#include "lists/list_file.h"
#include "lists/list_walker.h"
#include "testing/bbs_dir.h"
#include "support/text.h"
#include "testing/records.h"

namespace vortash {
namespace {

// `text` followed by `fill` up to `size` characters.
std::string padded(const std::string& text, std::size_t size, char fill = ' ') {
  return text + std::string(size > text.size() ? size - text.size() : 0, fill);
}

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

  // The To: header of every copy in `out`, in order, each ended by its line feed.
  static std::string to_headers(const std::string& out) {
    std::string headers;
    for (std::size_t to = out.find("\nTo: "); to != std::string::npos; to = out.find("\nTo: ", to + 1)) {
      headers += out.substr(to + 1, out.find("Resent-Sender:", to) - to - 1);
    }
    return headers;
  }

  // The check's findings on the list, as "LINE kind" each.
  static std::vector<std::string> findings() {
    std::vector<check::Finding> found;
    std::string error;
    EXPECT_TRUE(check::lint_directory("sys", found, error)) << error;
    std::vector<std::string> shown;
    for (const check::Finding& finding : found) {
      shown.push_back(std::to_string(finding.line) + " " + check::kind_name(finding.kind));
    }
    return shown;
  }

  // The kind the walker gives the one line of a list, in the explosion's view.
  static WalkKind walked_kind(const std::string& line) {
    write_dos("sys/WALK.dst", line + "\n");
    DosFile list;
    EXPECT_TRUE(list.open("sys/WALK.dst", OpenMode::kRead));
    ListWalker walker(list, WalkView::kExplosion);
    EXPECT_TRUE(walker.next()) << line;
    return walker.line().kind;
  }
};

TEST_F(ListLineKindTest, WalkedKindAgreesWithTheExplosion) {
  struct Case {
    std::string line;
    WalkKind kind;
  };
  const std::vector<Case> cases = {
      {"N1CALL", WalkKind::kEntry},          {"1CALL@BBS", WalkKind::kEntry},
      {"P/N3CALL@BBS2 x", WalkKind::kEntry}, {"#N1CALL", WalkKind::kComment},
      {"*confirm", WalkKind::kOption},       {"*FREPLY", WalkKind::kOption},
      {"*routehere", WalkKind::kOption},     {"*ROUTE", WalkKind::kSkipped},
      {"*CONFRIM", WalkKind::kSkipped},        {"*NOLIST", WalkKind::kSkipped},
      {" N1CALL", WalkKind::kSkipped},         {"\tN1CALL", WalkKind::kSkipped},
      {"-N1CALL", WalkKind::kSkipped},         {"***EOF", WalkKind::kSkipped},
      {"", WalkKind::kSkipped},                {"\xC4N1CALL", WalkKind::kSkipped},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.kind, walked_kind(c.line)) << c.line;
    // Every copy carries one routing line; a notice carries none.
    const std::size_t copies = testing::lines_starting(explode(c.line + "\n"), "R:").size();
    EXPECT_EQ(c.kind == WalkKind::kEntry ? 1U : 0U, copies) << c.line;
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

TEST_F(ListLineKindTest, TheCheckNamesEveryLineTheRunReadsOtherwiseThanItStands) {
  const std::string comment512 = padded("# moved from the old list", 512, '.');
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string as_written;  // the To: headers the lines say, read as an editor shows them
    std::string as_run;      // the To: headers the run gives; empty: as written
    std::vector<std::string> findings;
  };
  const std::vector<Case> cases = {
      {"entries, an option, a comment and a group",
       {"*REPLY", "# members", "N1CALL@BBS1", "KIVOR@BBS3", "N2CALL@BBS3", "***EOF", "N4CALL"},
       "To: N1CALL@BBS1\nTo: KIVOR@BBS3, N2CALL@BBS3\nTo: N4CALL\n", "", {}},
      {"a line beginning with a blank is skipped",
       {"N1CALL", " N2CALL"}, "To: N1CALL\nTo: N2CALL\n", "To: N1CALL\n", {"2 skipped-line"}},
      {"a long entry line outside groups: the free text is dropped",
       {padded("N1CALL@BBS1 joined in spring", 700, '.'), "N2CALL"},
       "To: N1CALL@BBS1\nTo: N2CALL\n", "", {}},
      {"an entry that runs past the cut outside groups",
       {padded("N1CALL@BBS1", 600, 'X')}, "To: N1CALL@BBS1" + std::string(589, 'X') + "\n",
       "To: N1CALL@BBS1" + std::string(501, 'X') + "\n", {"1 bbs-limit", "1 bbs-limit", "1 cut-line"}},
      {"a group comment cut before an end marker closes the group",
       {"KIVOR@BBS3", "N2CALL@BBS3", comment512 + "***EOF", "N3CALL@BBS3", "***EOF", "N4CALL"},
       "To: KIVOR@BBS3, N2CALL@BBS3,\n N3CALL@BBS3\nTo: N4CALL\n",
       "To: KIVOR@BBS3, N2CALL@BBS3\nTo: N3CALL@BBS3\nTo: N4CALL\n",
       {"3 cut-line", "5 stray-end-marker"}},
      {"a group line cut before a relay entry opens a nested group",
       {"KIVOR@BBS3", padded("N2CALL@BBS3", 512) + "KIVOR@BBS9", "N3CALL@BBS3", "***EOF", "N4CALL"},
       "To: KIVOR@BBS3, N2CALL@BBS3,\n N3CALL@BBS3\nTo: N4CALL\n",
       "To: KIVOR@BBS3, N2CALL@BBS3,\n KIVOR@BBS9, N3CALL@BBS3,\n ***EOF, N4CALL\n",
       {"1 open-group", "2 cut-line"}},
      {"a group member with long free text gives a second item",
       {"KIVOR@BBS3", padded("N2CALL@BBS3 joined", 530, '.'), "***EOF"},
       "To: KIVOR@BBS3, N2CALL@BBS3\n", "To: KIVOR@BBS3, N2CALL@BBS3,\n ..................\n",
       {"2 cut-line"}},
      {"a group line of exactly 512 characters, and one whose rest is blanks or a comment",
       {"KIVOR@BBS3", padded("N2CALL@BBS3 x", 512, '.'), padded("N3CALL@BBS3", 600),
        padded("N5CALL@BBS3", 512) + "# note", "***EOF"},
       "To: KIVOR@BBS3, N2CALL@BBS3,\n N3CALL@BBS3, N5CALL@BBS3\n", "", {}},
      {"an end marker line cut before an entry gives that entry a copy",
       {"KIVOR@BBS3", "N2CALL@BBS3", padded("***EOF", 512) + "N7CALL@BBS7"},
       "To: KIVOR@BBS3, N2CALL@BBS3\n", "To: KIVOR@BBS3, N2CALL@BBS3\nTo: N7CALL@BBS7\n",
       {"3 cut-line"}},
      {"an end marker line with long trailing text closes its group only",
       {"KIVOR@BBS3", "N2CALL@BBS3", padded("***EOF", 600), "N4CALL"},
       "To: KIVOR@BBS3, N2CALL@BBS3\nTo: N4CALL\n", "", {}},
      {"a nested group and its end marker are passed on",
       {"KIVOR@BBS3", "KIVOR@BBS9", "N8CALL", "*** EOF", "***EOF", "N4CALL"},
       "To: KIVOR@BBS3, KIVOR@BBS9,\n N8CALL, ***EOF\nTo: N4CALL\n", "", {}},
  };
  for (const Case& c : cases) {
    std::string list;
    for (const std::string& line : c.lines) list += line + "\n";
    const std::string as_run = to_headers(explode(list));
    EXPECT_EQ(c.as_run.empty() ? c.as_written : c.as_run, as_run) << c.what;
    const std::vector<std::string> found = findings();
    EXPECT_EQ(c.findings, found) << c.what;
    // Whenever the run reads the list otherwise than it stands, the check says so.
    if (as_run != c.as_written) {
      EXPECT_FALSE(found.empty()) << c.what;
    }
  }
}

// The copies' To: headers that whole lines, read as an editor shows them, ask
// for: the rules of the explosion and the relay header applied to each line
// whole, for lists of entries, comments, relay groups and end markers.
std::string as_written(const std::vector<std::string>& lines) {
  std::string out;
  std::size_t next = 0;
  while (next < lines.size()) {
    const std::string& line = lines[next++];
    if (line.empty() || !is_ascii_alnum(line.front())) continue;
    const Entry entry = split_entry(line);
    if (!entry.has_at || !names_exploder(entry.name)) {
      out += "To: " + entry.name + (entry.has_at ? "@" + entry.at : "") + "\n";
      continue;
    }
    out += "To: KIVOR@" + entry.at;
    int open = 1;
    int items = 0;
    const auto add = [&](std::string_view item) {
      out += std::string(",") + (++items % 2 == 1 ? " " : "\n ") + std::string(item);
    };
    while (open > 0 && next < lines.size()) {
      const std::string& member = lines[next++];
      switch (group_line_kind(member)) {
        case GroupLineKind::kComment:
        case GroupLineKind::kNoWord:
          break;
        case GroupLineKind::kNestedGroup:
          ++open;
          add(relay_item(member));
          break;
        case GroupLineKind::kEndMarker:
          if (--open > 0) add("***EOF");
          break;
        case GroupLineKind::kItem:
          add(relay_item(member));
          break;
      }
    }
    out += "\n";
  }
  return out;
}

// Lists made at random of lines that stand whole or run past a piece boundary
// into an end marker, a relay entry, a member or a comment: wherever the run
// sends otherwise than the lines say, the check reports a cut line.
TEST_F(ListLineKindTest, NoListReadsOtherwiseThanItStandsWithoutACutLineFinding) {
  const std::vector<std::string> whole = {"N1CALL@BBS1", "N2CALL@BBS2", "KIVOR@BBS3", "KIVOR@BBS4",
                                          "***EOF",      "*** EOF",     "# note",     "",
                                          " N3CALL@BBS1"};
  const std::vector<std::string> heads = {"# moved", "N4CALL@BBS1 joined", "***EOF", " ", "N5CALL"};
  const std::vector<std::string> tails = {"***EOF", "KIVOR@BBS9", "N6CALL@BBS2", "# x", "  ", "N7CALL"};
  std::mt19937 random(26);
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  int differing = 0;
  for (int list = 0; list < 150; ++list) {
    std::vector<std::string> lines;
    const int count = std::uniform_int_distribution<int>(3, 10)(random);
    for (int i = 0; i < count; ++i) {
      if (std::uniform_int_distribution<int>(0, 3)(random) > 0) {
        lines.push_back(pick(whole));
      } else {
        // Cut at, just before or just after the 512th character.
        const auto width = static_cast<std::size_t>(std::uniform_int_distribution<int>(509, 514)(random));
        lines.push_back(padded(pick(heads), width, '.') + pick(tails));
      }
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    const std::string run = to_headers(explode(text));
    if (run == as_written(lines)) continue;
    ++differing;
    const std::vector<std::string> found = findings();
    const bool cut = std::any_of(found.begin(), found.end(), [](const std::string& finding) {
      return finding.ends_with(" cut-line");
    });
    EXPECT_TRUE(cut) << text;
  }
  // The lists do reach the cases where the readings part.
  EXPECT_GT(differing, 10);
}

TEST(ListWalkerTest, NumbersDepthsAndCutsOfBothViews) {
  const std::string path = ::testing::TempDir() + "walker_test.dst";
  {
    DosFile out;
    ASSERT_TRUE(out.open(path, OpenMode::kWrite));
    out.write("N1CALL\nKIVOR@BBS3\n" + std::string(300, 'M') + "\n# c\nKIVOR@BBS9\n***EOF\n***EOF\nlast");
    ASSERT_TRUE(out.close());
  }
  struct Walked {
    long number;
    int depth;
    WalkKind kind;
    bool starts_line;
    bool ends_line;
    std::size_t size;
    bool operator==(const Walked&) const = default;
  };
  const auto walk = [&](WalkView view) {
    DosFile list;
    EXPECT_TRUE(list.open(path, OpenMode::kRead));
    ListWalker walker(list, view);
    std::vector<Walked> walked;
    while (walker.next()) {
      const WalkedLine& l = walker.line();
      walked.push_back(Walked{l.number, l.depth, l.kind, l.starts_line, l.ends_line, l.text.size()});
    }
    EXPECT_FALSE(walker.last_line_ended());
    return walked;
  };
  using K = WalkKind;
  // The explosion's view: the one long group line is read as it stands here,
  // whole (it is shorter than a piece).
  const std::vector<Walked> explosion = {
      {1, 0, K::kEntry, true, true, 6},       {2, 0, K::kGroupOpening, true, true, 10},
      {3, 1, K::kGroupItem, true, true, 300}, {4, 1, K::kComment, true, true, 3},
      {5, 1, K::kGroupOpening, true, true, 10}, {6, 1, K::kEndMarker, true, true, 6},
      {7, 0, K::kEndMarker, true, true, 6},   {8, 0, K::kEntry, true, true, 4},
  };
  EXPECT_EQ(explosion, walk(WalkView::kExplosion));
  // The services' view: the long line comes in two pieces, the second of its
  // line's kind and never a line of its own.
  std::vector<Walked> services = explosion;
  services[2] = {3, 1, K::kGroupItem, true, false, 255};
  services.insert(services.begin() + 3, Walked{3, 1, K::kGroupItem, false, true, 45});
  EXPECT_EQ(services, walk(WalkView::kServices));
  std::filesystem::remove(path);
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
