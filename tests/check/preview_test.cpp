// vortash-check preview: the real exploder run on a private copy of a small
// BBS directory, what it reports per message, and the real files left alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "check/command_line.h"
#include "check/preview.h"
#include "message/outbox.h"
#include "run/run.h"
#include "support/format.h"
#include "testing/bbs_dir.h"
#include "testing/records.h"
#include "testing/streams.h"

namespace vortash {
namespace {

namespace fs = std::filesystem;

class PreviewTest : public testing::BbsDir {
 protected:
  void SetUp() override {
    BbsDir::SetUp();
    // The private copies go to a directory of the test's own.
    fs::create_directory("tmp");
    old_tmpdir_ = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
    out_ = std::tmpfile();
    err_ = std::tmpfile();

    write_dos("sys/LIST.dst",
              "*CONFIRM\nN1CALL\nN2CALL@BBS1\nKIVOR@BBS3\nN3CALL\nKIVOR@BBS9\nN9CALL\n***EOF\n"
              "P/N4CALL@BBS2 joined\n***EOF\nN5CALL\n");
    write_dos("sys/LIST.sgn", "--\nThe net list\n");
    write_raw("sys/KivorBID.nr", "41");
    write_dos("sys/Reply-To.log", "N1CALL N1CALL@N1BBS\n");
    write_dos("vortash.imp", "an earlier output\n");
    write_dos("in.exp",
              "stray text before the first record\n"
              "SP LIST @ N0XBBS < N1CALL $B1\nNet news\nFrom: N1CALL@N1BBS\n\nHello\n/EX\n"
              "SP N7CALL @ OTHERBBS < N2CALL $B2\nHi\nText\n/EX\n"
              "SP KIVOR @ N0XBBS < N3CALL $B3\nDirect\nTo: KIVOR@N0XBBS N8CALL N9CALL@BBS5\n\n"
              "body\n/EX\n"
              "SP  < \nsubject\n/EX\n"
              "SP LIST @ N0XBBS < N1CALL\n");
  }

  void TearDown() override {
    std::fclose(out_);
    std::fclose(err_);
    setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    if (old_tmpdir_.empty()) unsetenv("TMPDIR");
    BbsDir::TearDown();
  }

  int check(std::vector<std::string> args) {
    args.insert(args.begin(), "vortash-check");
    const int status = check::run_check(args, out_, err_);
    out = take(out_);
    err = take(err_);
    return status;
  }

  // Every file under the BBS directory with its bytes, the private copies' place aside.
  static std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
      const std::string path = entry.path().string();
      if (path.starts_with("./tmp")) continue;
      if (entry.is_symlink()) {
        files[path] = "<link to " + fs::read_symlink(entry.path()).string() + ">";
      } else {
        files[path] = entry.is_regular_file() ? read_raw(path) : "<directory>";
      }
    }
    return files;
  }

  // Runs the exploder itself; `real_err` gets what it wrote, banners left out.
  int real_run(const std::vector<std::string>& args) {
    set_report_stream(err_);
    const int status = run(args);
    real_err = take(err_);
    // A standard-mode run opens with the two lines of the short banner.
    if (real_err.starts_with("VORTASH ")) {
      real_err.erase(0, real_err.find('\n', real_err.find('\n') + 1) + 1);
    }
    return status;
  }

  std::string out;
  std::string err;
  std::string real_err;

 private:
  static std::string take(std::FILE* file) { return vortash::testing::take_stream_text(file); }

  std::string old_tmpdir_;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

TEST_F(PreviewTest, EachMessageWithWhatItProducesAndTheTotals) {
  const auto before = snapshot();
  ASSERT_EQ(0, check({"preview", "in.exp", "N0XBBS"})) << err;
  EXPECT_EQ(
      "message 1: list LIST, from N1CALL, subject \"Net news\"\n"
      "  2 copies, 1 relay copy (KIVOR@BBS3: 3 members), 1 notice, 0 service replies, 0 SYSOP "
      "forwards\n"
      "message 2: re-addressed to N7CALL@OTHERBBS, from N2CALL, subject \"Hi\"\n"
      "  1 copy, 0 relay copies, 1 notice, 0 service replies, 0 SYSOP forwards\n"
      "message 3: direct to KIVOR, from N3CALL, subject \"Direct\"\n"
      "  2 copies, 0 relay copies, 0 notices, 0 service replies, 0 SYSOP forwards\n"
      "message 4: skipped (no addressee or sender): SP  < \n"
      "  0 copies, 0 relay copies, 0 notices, 0 service replies, 0 SYSOP forwards\n"
      "  vortash: WARNING: skipped message without addressee or sender: SP  < \n"
      "message 5: skipped (the send line is the last line): SP LIST @ N0XBBS < N1CALL\n"
      "  0 copies, 0 relay copies, 0 notices, 0 service replies, 0 SYSOP forwards\n"
      "total: 5 messages (1 list, 1 direct, 1 re-addressed, 2 skipped)\n"
      "  5 copies, 1 relay copy (3 members), 2 notices, 0 service replies, 0 SYSOP forwards\n",
      out);
  EXPECT_EQ("", err);
  // Not a byte of the BBS directory changed, nothing was added to it, and
  // the private copy is gone.
  EXPECT_EQ(before, snapshot());
  EXPECT_TRUE(fs::is_empty("tmp"));
}

TEST_F(PreviewTest, JsonForScripts) {
  write_dos("in.exp", "SP LIST @ N0XBBS < N6CALL $B1\nNet \"news\"\n\nHello\n/EX\n");
  ASSERT_EQ(0, check({"--json", "preview", "in.exp", "N0XBBS"})) << err;
  EXPECT_EQ(
      "{\"messages\": [\n"
      "  {\"number\": 1, \"kind\": \"list\", \"send_line\": \"SP LIST @ N0XBBS < N6CALL $B1\", "
      "\"list\": \"LIST\", \"to\": \"LIST\", \"at\": \"N0XBBS\", \"sender\": \"N6CALL\", "
      "\"subject\": \"Net \\\"news\\\"\", \"copies\": 3, \"relay_copies\": [{\"to\": "
      "\"KIVOR@BBS3\", \"members\": 3}], \"notices\": 1, \"service_replies\": 0, "
      "\"sysop_forwards\": 0, \"other\": 0, \"held\": 0, \"notes\": [], \"status\": 0, \"leads_back\": false, "
      "\"exploded_before\": false}\n"
      "],\n"
      "\"totals\": {\"messages\": 1, \"list\": 1, \"direct\": 0, \"re-addressed\": 0, "
      "\"skipped\": 0, \"copies\": 3, \"relay_copies\": 1, \"relay_members\": 3, \"notices\": 1, "
      "\"service_replies\": 0, \"sysop_forwards\": 0, \"other\": 0, \"held\": 0},\n"
      "\"resume\": null,\n"
      "\"notes\": [],\n"
      "\"warnings\": [],\n"
      "\"status\": 0}\n",
      out);

  ASSERT_EQ(0, check({"-qj", "preview", "in.exp", "N0XBBS"}));
  EXPECT_EQ("", out);
}

// Counts what one real run writes, by kind, as the run itself reports it.
class CountingObserver : public RunObserver {
 public:
  void message_started(const MessageEvent&) override {}
  void record_written(const RecordEvent& record) override {
    ++counts[static_cast<int>(record.kind)];
    if (record.relay_members != nullptr) members += static_cast<long>(record.relay_members->size());
  }
  long counts[6] = {0, 0, 0, 0, 0, 0};  // by RecordKind; the last, other records, stays 0
  long members = 0;
};

// The records of one run over the whole export file are what the preview
// adds up message by message, however the records are cut.
TEST_F(PreviewTest, TotalsMatchOneRealRunOfTheWholeFile) {
  write_dos("vortash.exp",
            "SP LIST @ N0XBBS < N6CALL\n/EX\nmessage lines run on through the next record\n"
            "SP LIST @ N0XBBS < N7CALL\nSubject\n/EX\n"
            // A long line outside records: its second piece opens a record.
            + std::string(512, 'x') + "SP n5call @ OTHERBBS < N2CALL\nHi\n/EXIT\n" +
            "sb list @ N0XBBS < n8call\n#ALL tagged\nText\n" + std::string(600, 'y') + "\n/ex\n" +
            "SP LIST @ N0XBBS < N9CALL\nNo end line\nText\n");
  ASSERT_EQ(0, check({"-j", "preview", "vortash.exp", "N0XBBS"})) << err;
  const std::string totals = out.substr(out.find("\"totals\""));

  fs::remove("vortash.imp");
  CountingObserver run_records;
  ASSERT_EQ(0, run_vortash({"vortash", "N0XBBS"}, &run_records));
  const long* counts = run_records.counts;
  const long members = run_records.members;
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "\"totals\": {\"messages\": 4, \"list\": 3, \"direct\": 0, \"re-addressed\": 1, "
                "\"skipped\": 0, \"copies\": %ld, \"relay_copies\": %ld, \"relay_members\": %ld, "
                "\"notices\": %ld, \"service_replies\": %ld, \"sysop_forwards\": %ld, \"other\": "
                "%ld, \"held\": 0},\n\"resume\": null,\n\"notes\": [],\n\"warnings\": [],\n\"status\": 0}\n",
                counts[0], counts[1], members, counts[2], counts[3], counts[4], counts[5]);
  EXPECT_EQ(expected, totals);
  // Three list messages with 3 copies each (a member-sender has none) and the
  // re-addressed copy; N9CALL is left out of the nested group of its message.
  EXPECT_EQ(10, counts[0]);
  EXPECT_EQ(8, members);
}

// SUBSCRIBE rewrites the list in the private copy, where a later message of
// the same export meets the new member; the real list stays as it was.
TEST_F(PreviewTest, ListServicesChangeOnlyThePrivateCopy) {
  write_dos("sys/CLOSED.dst", "*RESTRICT\nN1CALL\n");
  write_dos("in.exp",
            "SP LIST @ N0XBBS < N6CALL $B1\nSENDLIST\n\nplease\n/EX\n"
            "SP CLOSED @ N0XBBS < N6CALL $B2\nSUBSCRIBE Joe\n\nplease\n/EX\n"
            "SP LIST @ N0XBBS < N6CALL $B3\nSUBSCRIBE Joe\n\nplease\n/EX\n"
            "SP LIST @ N0XBBS < N1CALL $B4\nNet\n\nHello\n/EX\n");
  const auto before = snapshot();
  ASSERT_EQ(0, check({"preview", "in.exp", "N0XBBS"})) << err;
  EXPECT_EQ(
      "message 1: list LIST, from N6CALL, subject \"SENDLIST\"\n"
      "  0 copies, 0 relay copies, 0 notices, 1 service reply, 0 SYSOP forwards\n"
      "message 2: list CLOSED, from N6CALL, subject \"SUBSCRIBE Joe\"\n"
      "  0 copies, 0 relay copies, 0 notices, 1 service reply, 1 SYSOP forward\n"
      "message 3: list LIST, from N6CALL, subject \"SUBSCRIBE Joe\"\n"
      "  0 copies, 0 relay copies, 1 notice, 0 service replies, 0 SYSOP forwards\n"
      "message 4: list LIST, from N1CALL, subject \"Net\"\n"
      "  3 copies, 1 relay copy (KIVOR@BBS3: 3 members), 1 notice, 0 service replies, 0 SYSOP "
      "forwards\n"
      "total: 4 messages (4 list, 0 direct, 0 re-addressed, 0 skipped)\n"
      "  3 copies, 1 relay copy (3 members), 2 notices, 2 service replies, 1 SYSOP forward\n",
      out);
  EXPECT_EQ(before, snapshot());
  EXPECT_TRUE(fs::is_empty("tmp"));
}

TEST_F(PreviewTest, ArgumentsAndVtxAreReadAsVortashReadsThem) {
  fs::create_directory("lists");
  write_dos("lists/LIST.dst", "N1CALL\n");
  write_dos("in.exp",
            "SP LIST @ N0XBBS < N6CALL $B1\nNet\n\nHello\n/EX\n"
            "SP N7CALL @ OTHERBBS < N2CALL $B2\nHi\n\nText\n/EX\n");
  const std::string totals_with =
      "total: 2 messages (1 list, 0 direct, 1 re-addressed, 0 skipped)\n";
  const std::string with_notice =
      "  2 copies, 0 relay copies, 1 notice, 0 service replies, 0 SYSOP forwards\n";
  const std::string without_notice =
      "  2 copies, 0 relay copies, 0 notices, 0 service replies, 0 SYSOP forwards\n";
  struct Case {
    const char* vtx;
    std::vector<std::string> args;
    std::string totals;
  };
  const std::vector<Case> cases = {
      {nullptr, {"-d", "lists", "N0XBBS"}, with_notice},
      {nullptr, {"-da", "lists", "N0XBBS"}, without_notice},
      {nullptr, {"-d", "lists", "-a-", "N0XBBS"}, without_notice},
      {"a", {"-d", "lists", "N0XBBS"}, without_notice},
      // A flip on the command line flips what VTX left.
      {"a", {"-d", "lists", "-a", "N0XBBS"}, with_notice},
      // The export file of the preview is the input, whatever -r says.
      {nullptr, {"-rd", "nosuch.exp", "lists", "N0XBBS"}, with_notice},
  };
  for (const Case& c : cases) {
    if (c.vtx != nullptr) setenv("VTX", c.vtx, 1);
    std::vector<std::string> args = {"preview", "in.exp"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(0, check(args)) << err;
    EXPECT_TRUE(out.ends_with(totals_with + c.totals)) << out;
    // The private runs read no VTX; the real one is back afterwards.
    EXPECT_EQ(c.vtx != nullptr, std::getenv("VTX") != nullptr);
    unsetenv("VTX");
  }

  write_dos("INIT.SRV", "N0XBBS\n2\n3\n4\nsrv/\n6\n7\n8\n9\n10\n11\n12\n13\nout.imp\n");
  setenv("VTX", "f", 1);
  EXPECT_EQ(2, check({"preview", "in.exp", "in.exp"}));
  unsetenv("VTX");
  EXPECT_EQ(
      "vortash-check: preview: VTX chooses server mode; the preview takes the arguments of "
      "standard mode\n",
      err);
}

TEST_F(PreviewTest, ArgumentsItCannotStartWith) {
  EXPECT_EQ(2, check({"preview", "nosuch.exp", "N0XBBS"}));
  EXPECT_EQ("vortash-check: preview: cannot read nosuch.exp\n", err);
  // The exploder's own usage text comes first.
  EXPECT_EQ(2, check({"preview", "in.exp"}));
  EXPECT_TRUE(err.starts_with("VORTASH ")) << err;
  EXPECT_NE(std::string::npos, err.find("\nusage:\n  vortash [-r ifil]")) << err;
  EXPECT_TRUE(err.ends_with("]\nvortash-check: preview: vortash does not start with these "
                            "arguments\n"))
      << err;
  EXPECT_EQ("", out);
  EXPECT_TRUE(fs::is_empty("tmp"));
}

// Where the real run would end, before its first message or at a message's
// files, the preview ends with the same status and writes nothing. It names
// every problem it finds, not only the first, at which the real run stops
// with that problem's text.
TEST_F(PreviewTest, FailsWhereTheRealRunFails) {
  struct Case {
    std::function<void()> plant;
    std::vector<std::string> args;   // the exploder's
    std::vector<std::string> texts;  // every problem, without the blank line after it
    int status;
    bool at_start;                   // before the first message, else at message 1
  };
  const auto nothing = [] {};
  // Inside a list directory that is not there, neither the run lock nor the
  // counter can be made either.
  const auto missing_dir = [](const std::string& dir) {
    return std::vector<std::string>{"Could not open directory " + dir,
                                    "Could not open " + dir + "/KivorBID.lck for writing",
                                    "Could not open " + dir + "/KivorBID.nr for writing"};
  };
  const std::string is_input = "Could not use in.exp as output: it is the input file";
  const std::vector<Case> cases = {
      {nothing, {"-d", "nosuchdir", "N0XBBS"}, missing_dir("nosuchdir"), 1, true},
      {[] { write_dos("afile", "N1CALL\n"); }, {"-d", "afile", "N0XBBS"}, missing_dir("afile"), 1,
       true},
      {nothing, {"-w", "in.exp", "N0XBBS"}, {is_input}, 1, true},
      {[] { fs::create_hard_link("in.exp", "link.imp"); }, {"-w", "link.imp", "N0XBBS"},
       {"Could not use link.imp as output: it is the input file"}, 1, true},
      // The list directory is checked first.
      {nothing, {"-w", "in.exp", "-d", "nosuchdir", "N0XBBS"},
       {"Could not open directory nosuchdir", is_input,
        "Could not open nosuchdir/KivorBID.lck for writing",
        "Could not open nosuchdir/KivorBID.nr for writing"},
       1, true},
      {[] { fs::create_directory("sys/KivorBID.lck"); }, {"N0XBBS"},
       {"Could not open sys/KivorBID.lck for writing"}, 1, true},
      {[] {
         fs::remove("sys/KivorBID.nr");
         fs::create_directory("sys/KivorBID.nr");
       },
       {"N0XBBS"}, {"Could not open sys/KivorBID.nr for reading"}, 1, true},
      // Problems at the start and in the first message's files, all at once.
      {[] {
         fs::create_directory("sys/KivorBID.lck");
         fs::create_directory("vortash.tf1");
       },
       {"-w", "nosuchdir/out.imp", "N0XBBS"},
       {"Could not open sys/KivorBID.lck for writing", "Could not open vortash.tf1 for writing",
        "Could not open nosuchdir/out.imp to append"},
       1, true},
      {[] {
         write_raw("sys/KivorBID.nr", "0000041");
         fs::create_directory("sys/KivorBID.nr.tmp");
       },
       {"N0XBBS"}, {"Could not open sys/KivorBID.nr for writing"}, 1, false},
      {[] { fs::create_directory("vortash.tf1"); }, {"N0XBBS"},
       {"Could not open vortash.tf1 for writing"}, 2, false},
      {nothing, {"-t-", "-l", "nosuchdir", "N0XBBS"}, {"Could not open nosuchdir/LIST.log to append"},
       2, false},
      {nothing, {"-w", "nosuchdir/out.imp", "N0XBBS"}, {"Could not open nosuchdir/out.imp to append"},
       1, false},
      // Every file of the message that cannot be opened, in the run's order.
      {[] { fs::create_directory("vortash.tf1"); }, {"-t-", "-l", "nolog", "-w", "nodir/o.imp", "N0XBBS"},
       {"Could not open vortash.tf1 for writing", "Could not open nolog/LIST.log to append",
        "Could not open nodir/o.imp to append"},
       2, false},
  };
  for (const Case& c : cases) {
    const std::string label = c.texts.front();
    for (const auto& entry : fs::directory_iterator(".")) {
      if (entry.path().filename() != "tmp") fs::remove_all(entry.path());
    }
    fs::create_directory("sys");
    write_dos("sys/LIST.dst", "N1CALL\nN2CALL@BBS1\n");
    write_raw("sys/KivorBID.nr", "41");
    write_dos("in.exp", "SP LIST @ N0XBBS < N6CALL $B1\nNet\n\nHello\n/EX\n");
    c.plant();

    const auto before = snapshot();
    std::vector<std::string> args = {"preview", "in.exp"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(1, check(args)) << label;
    const std::string ended = format_text("vortash ended with status %d", c.status);
    std::string notes;
    for (const std::string& text : c.texts) notes += (c.at_start ? "vortash: " : "  vortash: ") + text + "\n";
    if (c.at_start) {
      EXPECT_EQ(notes + "the preview stopped before the first message: " + ended + "\n", out);
    } else {
      EXPECT_EQ("message 1: list LIST, from N6CALL, subject \"Net\"\n"
                "  0 copies, 0 relay copies, 0 notices, 0 service replies, 0 SYSOP forwards\n" +
                    notes + "  " + ended + " here\n"
                "total: 1 message (1 list, 0 direct, 0 re-addressed, 0 skipped)\n"
                "  0 copies, 0 relay copies, 0 notices, 0 service replies, 0 SYSOP forwards\n"
                "the preview stopped: " + ended + "\n",
                out);
    }
    EXPECT_EQ("", err) << label;
    EXPECT_EQ(before, snapshot()) << label;

    // The exploder itself, on the same files, stops at the first problem.
    std::vector<std::string> real_args = {"-r", "in.exp"};
    real_args.insert(real_args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(c.status, real_run(real_args)) << label;
    EXPECT_EQ(c.texts.front() + "\n\n", real_err) << label;
  }
  EXPECT_TRUE(fs::is_empty("tmp"));

  // For scripts the texts stand in the result's notes.
  fs::remove_all("vortash.tf1");
  ASSERT_EQ(1, check({"--json", "preview", "in.exp", "-w", "in.exp", "N0XBBS"}));
  EXPECT_TRUE(out.ends_with("\"notes\": [\"" + is_input + "\"],\n\"warnings\": [],\n"
                            "\"status\": 1}\n"))
      << out;
}

// A list file the run cannot read ends it at that message with status 2;
// the preview says so at the message instead of failing itself.
TEST_F(PreviewTest, AListTheRunCannotRead) {
  write_dos("in.exp",
            "SP LIST @ N0XBBS < N1CALL $B1\nNet news\n\nHello\n/EX\n"
            "SP BAD @ N0XBBS < N2CALL $B2\nTo a bad list\n\nText\n/EX\n"
            "SP LIST @ N0XBBS < N3CALL $B3\nNever reached\n\nText\n/EX\n");
  const std::string stops =
      "message 2: list BAD, from N2CALL, subject \"To a bad list\"\n"
      "  0 copies, 0 relay copies, 0 notices, 0 service replies, 0 SYSOP forwards\n"
      "  vortash: Could not open sys/BAD.dst for reading\n"
      "  vortash ended with status 2 here\n";
  // A link that leads to itself cannot be opened, whoever runs the exploder;
  // a file without read permission only for a user other than root. Each
  // plant comes with what the run writes before its failure.
  std::vector<std::pair<std::function<void()>, std::string>> plants = {
      {[] { fs::create_symlink("BAD.dst", "sys/BAD.dst"); }, ""}};
  if (geteuid() != 0) {
    plants.emplace_back(
        [] {
          write_dos("sys/BAD.dst", "N9CALL\n");
          fs::permissions("sys/BAD.dst", fs::perms::none);
          // A signature the run cannot read is one it leaves out, with a warning.
          write_dos("sys/LIST.sgn", "--\n");
          fs::permissions("sys/LIST.sgn", fs::perms::none);
        },
        "WARNING: could not read signature file sys/LIST.sgn: the copies go out without it\n");
  }
  for (const auto& [plant, warnings] : plants) {
    fs::remove("sys/BAD.dst");
    // The real run of the plant before stopped at message 2.
    fs::remove("sys/KivorBID.pos");
    plant();
    const auto before = snapshot();
    ASSERT_EQ(1, check({"preview", "in.exp", "N0XBBS"})) << err;
    EXPECT_NE(std::string::npos, out.find(", 1 notice, 0 service replies, 0 SYSOP forwards\n" + stops))
        << out;
    EXPECT_TRUE(out.ends_with("the preview stopped: vortash ended with status 2\n")) << out;
    EXPECT_EQ("", err);
    EXPECT_EQ(before, snapshot());

    fs::remove("vortash.imp");
    EXPECT_EQ(2, real_run({"-r", "in.exp", "N0XBBS"}));
    EXPECT_EQ(warnings + "Could not open sys/BAD.dst for reading\n\n", real_err);
  }
}

// A list the run cannot rewrite (its copy file beside the file a link leads
// to cannot be created; here a folder stands in its place, which stops every
// user, as a folder closed to the run's user stops that user): the preview
// ends at the first SUBSCRIBE to it with the run's text and status, while a
// message to the list and a SUBSCRIBE to another list go through.
TEST_F(PreviewTest, AListTheRunCannotRewrite) {
  fs::create_directory("shared");
  write_dos("shared/members", "N1CALL\n");
  fs::create_directory("shared/member$");
  fs::create_symlink("../shared/members", "sys/NET.dst");
  write_dos("in.exp",
            "SP NET @ N0XBBS < N2CALL $B1\nNet news\n\nHello\n/EX\n"
            "SP LIST @ N0XBBS < N6CALL $B2\nSUBSCRIBE Joe\n\nplease\n/EX\n"
            "SP NET @ N0XBBS < N6CALL $B3\nSUBSCRIBE Joe\n\nplease\n/EX\n"
            "SP NET @ N0XBBS < N7CALL $B4\nNever reached\n\nText\n/EX\n");
  const auto before = snapshot();
  ASSERT_EQ(1, check({"preview", "in.exp", "N0XBBS"})) << err;
  EXPECT_NE(std::string::npos,
            out.find("message 3: list NET, from N6CALL, subject \"SUBSCRIBE Joe\"\n"
                     "  0 copies, 0 relay copies, 0 notices, 0 service replies, 0 SYSOP forwards\n"
                     "  vortash: Could not open shared/member$ for writing\n"
                     "  vortash ended with status 1 here\n"
                     "total: 3 messages"))
      << out;
  EXPECT_EQ(before, snapshot());

  EXPECT_EQ(1, real_run({"-r", "in.exp", "N0XBBS"}));
  EXPECT_EQ("Could not open shared/member$ for writing\n\n", real_err);
}

// A list file with a NUL byte is no text: the run ends at its message, and
// the preview names that message's list as for any other.
TEST_F(PreviewTest, AListThatIsNoText) {
  write_dos("in.exp", "SP BAD @ N0XBBS < N2CALL $B2\nTo a bad list\n\nText\n/EX\n");
  write_raw("sys/BAD.dst", std::string("N1CALL\r\n\0\x7f" "ELF\r\n", 12));
  ASSERT_EQ(1, check({"preview", "in.exp", "N0XBBS"})) << err;
  EXPECT_NE(std::string::npos,
            out.find("message 1: list BAD, from N2CALL, subject \"To a bad list\"\n"
                     "  0 copies, 0 relay copies, 0 notices, 0 service replies, 0 SYSOP forwards\n"
                     "  vortash: Could not use sys/BAD.dst: it is not a text file\n"
                     "  vortash ended with status 2 here\n"))
      << out;
}

// A message re-addressed to this BBS would come straight back: its copy goes
// to the SYSOP, and the preview says why.
TEST_F(PreviewTest, MarksAMessageThatLeadsBack) {
  // The third message carries the trace of its list's explosion here: it
  // came back.
  write_dos("sys/LOOPED.dst", "N1CALL\n");
  write_dos("in.exp",
            "SP NET @ n0xbbs.#nca < N1CALL $B1\nNet\n\nHello\n/EX\n"
            "SP NET @ N5BBS < N2CALL $B2\nNet\n\nHello\n/EX\n"
            "SP LOOPED @ N0XBBS < N3CALL $B3\nNet\nResent-Sender: LOOPED@N0XBBS.#NCA (Tue)\n\nHello\n/EX\n");
  ASSERT_EQ(0, check({"preview", "--members", "in.exp", "N0XBBS.#NCA"})) << err;
  EXPECT_TRUE(out.starts_with(
      "message 1: re-addressed to NET@n0xbbs.#nca (leads back to this BBS: sent to the SYSOP), from "
      "N1CALL, subject \"Net\"\n"
      "  1 copy, 0 relay copies, 1 notice, 0 service replies, 0 SYSOP forwards\n"
      "    copy to SYSOP@N0XBBS\n"
      "message 2: re-addressed to NET@N5BBS, from N2CALL, subject \"Net\"\n"
      "  1 copy, 0 relay copies, 1 notice, 0 service replies, 0 SYSOP forwards\n"
      "    copy to NET@N5BBS\n"
      "message 3: list LOOPED (exploded here before: sent to the SYSOP), from N3CALL, subject \"Net\"\n"
      "  1 copy, 0 relay copies, 0 notices, 0 service replies, 0 SYSOP forwards\n"
      "    copy to SYSOP@N0XBBS\n"))
      << out;
  ASSERT_EQ(0, check({"--json", "preview", "in.exp", "N0XBBS.#NCA"})) << err;
  EXPECT_NE(std::string::npos, out.find("\"status\": 0, \"leads_back\": true, \"exploded_before\": false}")) << out;
  EXPECT_NE(std::string::npos, out.find("\"status\": 0, \"leads_back\": false, \"exploded_before\": false}")) << out;
  EXPECT_NE(std::string::npos, out.find("\"status\": 0, \"leads_back\": false, \"exploded_before\": true}")) << out;

  // The forward name leads back too, and the private run that makes the
  // copies is told it.
  write_dos("in.exp", "SP NET @ VORTAS < N3CALL $B3\nNet\n\nHello\n/EX\n");
  ASSERT_EQ(0, check({"preview", "--members", "in.exp", "-b", "vortas", "N0XBBS.#NCA"})) << err;
  EXPECT_TRUE(out.starts_with(
      "message 1: re-addressed to NET@VORTAS (leads back to this BBS: sent to the SYSOP), from "
      "N3CALL, subject \"Net\"\n"
      "  1 copy, 0 relay copies, 1 notice, 0 service replies, 0 SYSOP forwards\n"
      "    copy to SYSOP@N0XBBS\n"))
      << out;
}

// What the run says at its start and goes on: each once, before the
// messages, and not again under each of them.
TEST_F(PreviewTest, WarningsOfTheRunComeFirst) {
  fs::remove("sys/LIST.dst");
  fs::remove("sys/LIST.sgn");
  fs::remove("sys/Reply-To.log");
  fs::create_directory("sys/Reply-To.log");
  write_dos("in.exp",
            "SP LIST @ N5BBS < N1CALL $B1\nNet\n\nHello\n/EX\n"
            "SP LIST @ N6BBS < N2CALL $B2\nNet\n\nHello\n/EX\n");
  ASSERT_EQ(0, check({"preview", "in.exp", "N0XBBS", "EXTRA"})) << err;
  EXPECT_EQ(
      "vortash: WARNING: ignored argument after hname: EXTRA\n"
      "vortash: WARNING: no list files in sys\n"
      "vortash: Could not open sys/Reply-To.log to append\n"
      "message 1: re-addressed to LIST@N5BBS, from N1CALL, subject \"Net\"\n"
      "  1 copy, 0 relay copies, 1 notice, 0 service replies, 0 SYSOP forwards\n"
      "message 2: re-addressed to LIST@N6BBS, from N2CALL, subject \"Net\"\n"
      "  1 copy, 0 relay copies, 1 notice, 0 service replies, 0 SYSOP forwards\n"
      "total: 2 messages (0 list, 0 direct, 2 re-addressed, 0 skipped)\n"
      "  2 copies, 0 relay copies, 2 notices, 0 service replies, 0 SYSOP forwards\n",
      out);
  // An option after hname is no warning: vortash does not start.
  EXPECT_EQ(2, check({"preview", "in.exp", "N0XBBS", "-w", "out.imp"}));
  EXPECT_TRUE(err.ends_with("Options must come before hname: -w\n\n"
                            "vortash-check: preview: vortash does not start with these arguments\n"))
      << err;
}

// With --members, every copy's recipient and every relay copy's members.
// An earlier run that stopped in the export file: the preview begins where
// the next run goes on, says so, and predicts what that run sends.
TEST_F(PreviewTest, PendingResumeIsWhereThePreviewBegins) {
  write_dos("sys/OTHER.dst", "N6CALL\n");
  const std::string first = "SP LIST @ N0XBBS < N1CALL $C1\nOne\n\nFirst\n/EX\n";
  write_dos("vortash.exp", first + "SP OTHER @ N0XBBS < N1CALL $C2\nTwo\n\nSecond\n/EX\n" +
                               "SP LIST @ N0XBBS < N1CALL $C3\nThree\n\nThird\n/EX\n");
  fs::create_directory("OTHER.log");  // the second record's list log cannot be opened
  ASSERT_EQ(2, real_run({"-t-", "N0XBBS"}));
  fs::remove("OTHER.log");
  const auto before = snapshot();

  ASSERT_EQ(0, check({"preview", "vortash.exp", "-t-", "N0XBBS"})) << err;
  const std::size_t offset = first.size() + 5;  // each of its five lines gains a CR
  EXPECT_EQ("an earlier run stopped at record 2 (offset " + std::to_string(offset) +
                "), which it had begun: the next run goes on there, with 2 records left\n"
                "message 2: list OTHER, from N1CALL, subject \"Two\"\n"
                "  1 copy, 0 relay copies, 0 notices, 0 service replies, 0 SYSOP forwards\n"
                "message 3: list LIST, from N1CALL, subject \"Three\"\n"
                "  2 copies, 1 relay copy (KIVOR@BBS3: 3 members), 1 notice, 0 service replies, 0 "
                "SYSOP forwards\n"
                "total: 2 messages (2 list, 0 direct, 0 re-addressed, 0 skipped)\n"
                "  3 copies, 1 relay copy (3 members), 1 notice, 0 service replies, 0 SYSOP forwards\n",
            out);
  EXPECT_EQ(before, snapshot());

  const std::size_t before_run = read_raw("vortash.imp").size();
  ASSERT_EQ(0, real_run({"-t-", "N0XBBS"}));
  EXPECT_EQ("Resuming vortash.exp at record 2 (offset " + std::to_string(offset) + ")\n", real_err);
  // The real run sends what the preview showed: 3 copies, 1 relay copy and 1 notice.
  EXPECT_EQ(5U, testing::send_lines(read_dos("vortash.imp").substr(before_run)).size());
}

TEST_F(PreviewTest, MembersOfEachCopy) {
  write_dos("in.exp",
            "SP LIST @ N0XBBS < N1CALL $B1\nNet news\n\nHello\n/EX\n"
            "SP N7CALL @ OTHERBBS < N2CALL $B2\nHi\n\nText\n/EX\n");
  ASSERT_EQ(0, check({"preview", "--members", "in.exp", "N0XBBS"})) << err;
  EXPECT_EQ(
      "message 1: list LIST, from N1CALL, subject \"Net news\"\n"
      "  2 copies, 1 relay copy (KIVOR@BBS3: 3 members), 1 notice, 0 service replies, 0 SYSOP "
      "forwards\n"
      "    copy to N2CALL@BBS1\n"
      "    copy to N5CALL\n"
      "    relay copy to KIVOR@BBS3 for N3CALL, N9CALL, P/N4CALL@BBS2\n"
      "message 2: re-addressed to N7CALL@OTHERBBS, from N2CALL, subject \"Hi\"\n"
      "  1 copy, 0 relay copies, 1 notice, 0 service replies, 0 SYSOP forwards\n"
      "    copy to N7CALL@OTHERBBS\n"
      "total: 2 messages (1 list, 0 direct, 1 re-addressed, 0 skipped)\n"
      "  3 copies, 1 relay copy (3 members), 2 notices, 0 service replies, 0 SYSOP forwards\n",
      out);

  ASSERT_EQ(0, check({"-jm", "preview", "in.exp", "N0XBBS"})) << err;
  EXPECT_NE(std::string::npos,
            out.find("\"copies\": 2, \"copies_to\": [\"N2CALL@BBS1\", \"N5CALL\"], "
                     "\"copies_routing\": [\"N0XBBS\", \"N0XBBS\"], "
                     "\"relay_copies\": [{\"to\": \"KIVOR@BBS3\", \"members\": 3, \"carries\": "
                     "[\"N3CALL\", \"N9CALL\", \"P/N4CALL@BBS2\"], \"routing\": \"N0XBBS\"}]"))
      << out;
}

// A copy that leaves this BBS and whose routing line names another BBS is
// marked with it; the copies to the sender's own BBS are held. Under
// *ROUTEHERE none is held, and every copy that leaves is marked with what it
// teaches the BBSs it reaches.
TEST_F(PreviewTest, RoutingLineOfEachCopy) {
  const std::string list =
      "N1CALL\nN2CALL@N1XBBS.#NCA\nN6CALL@N2XBBS\nN5CALL@n0xbbs\nKIVOR@N1XBBS\nN7CALL\n***EOF\n"
      "KIVOR@N3XBBS\nN9CALL\n***EOF\n";
  write_dos("in.exp", "SP NET @ N0XBBS < N4CALL $B1\nNet\nFrom: N4CALL@N1XBBS.#NCA.CA.USA.NOAM\n\nHello\n/EX\n");
  const std::string head =
      "message 1: list NET, from N4CALL, subject \"Net\"\n"
      "  4 copies, 2 relay copies (KIVOR@N1XBBS: 1 member; KIVOR@N3XBBS: 1 member), 0 notices, "
      "0 service replies, 0 SYSOP forwards\n";
  const std::string total =
      "total: 1 message (1 list, 0 direct, 0 re-addressed, 0 skipped)\n"
      "  4 copies, 2 relay copies (2 members), 0 notices, 0 service replies, 0 SYSOP forwards\n";
  const std::string held = ", 2 held by the BBS\n";
  const std::string head_held = head.substr(0, head.size() - 1) + held;
  const std::string total_held = total.substr(0, total.size() - 1) + held;
  write_dos("sys/NET.dst", list);
  ASSERT_EQ(0, check({"preview", "--members", "in.exp", "N0XBBS.#NCA.CA.USA.NOAM"})) << err;
  EXPECT_EQ(head_held +
                "    copy to N1CALL\n"
                "    copy to N2CALL@N1XBBS.#NCA (held by the BBS: its routing line names N1XBBS.#NCA.CA.USA.NOAM)\n"
                "    copy to N6CALL@N2XBBS (routing line names N1XBBS.#NCA.CA.USA.NOAM)\n"
                "    copy to N5CALL@N0XBBS\n"
                "    relay copy to KIVOR@N1XBBS for N7CALL (held by the BBS: its routing line names "
                "N1XBBS.#NCA.CA.USA.NOAM)\n"
                "    relay copy to KIVOR@N3XBBS for N9CALL (routing line names N1XBBS.#NCA.CA.USA.NOAM)\n" +
                total_held,
            out);
  ASSERT_EQ(0, check({"-jm", "preview", "in.exp", "N0XBBS.#NCA.CA.USA.NOAM"})) << err;
  EXPECT_NE(std::string::npos,
            out.find("\"copies_routing\": [\"N1XBBS.#NCA.CA.USA.NOAM\", \"N1XBBS.#NCA.CA.USA.NOAM\", "
                     "\"N1XBBS.#NCA.CA.USA.NOAM\", \"N1XBBS.#NCA.CA.USA.NOAM\"]"))
      << out;

  write_dos("sys/NET.dst", "*ROUTEHERE\n" + list);
  const std::string teaches = " (routing line names this BBS: the BBSs it reaches learn it as the sender's home)";
  ASSERT_EQ(0, check({"preview", "--members", "in.exp", "N0XBBS.#NCA.CA.USA.NOAM"})) << err;
  EXPECT_EQ(head +
                "    copy to N1CALL\n"
                "    copy to N2CALL@N1XBBS.#NCA" + teaches + "\n"
                "    copy to N6CALL@N2XBBS" + teaches + "\n"
                "    copy to N5CALL@N0XBBS\n"
                "    relay copy to KIVOR@N1XBBS for N7CALL" + teaches + "\n"
                "    relay copy to KIVOR@N3XBBS for N9CALL" + teaches + "\n" +
                total,
            out);
}

// The BBS holds a copy to the very BBS its routing line names; a copy
// delivered here (no at-field, or this BBS's) is never held. A copy that
// leaves with a routing line naming this BBS, for a sender of another BBS,
// teaches the BBSs it reaches a wrong home for the sender.
TEST(CopyRoutingTest, WhatTheBbsHolds) {
  const struct {
    const char* recipient;
    const char* routing_bbs;
    const char* sender_home;
    bool names_other_bbs;
    bool held;
    bool teaches_wrong_home;
  } cases[] = {
      {"N2CALL@N1XBBS.#NCA", "N1XBBS.#NCA.CA.USA.NOAM", "N1XBBS.#NCA.CA.USA.NOAM", true, true, false},
      {"KIVOR@n1xbbs", "N1XBBS", "n1xbbs", true, true, false},
      {"N6CALL@N2XBBS", "N1XBBS.#NCA.CA.USA.NOAM", "N1XBBS.#NCA.CA.USA.NOAM", true, false, false},
      {"N2CALL@N1XBBS", "N0XBBS.#NCA.CA.USA.NOAM", "N4XBBS.#NCA", false, false, true},
      {"KIVOR@N1XBBS", "N0XBBS.#NCA.CA.USA.NOAM", "N4XBBS", false, false, true},
      {"N2CALL@N1XBBS", "N0XBBS.#NCA.CA.USA.NOAM", "n0xbbs.#nca", false, false, false},
      {"N5CALL@N0XBBS", "N1XBBS", "N1XBBS", false, false, false},
      {"N5CALL@N0XBBS", "N0XBBS", "N4XBBS", false, false, false},
      {"N1CALL", "N1XBBS", "N1XBBS", false, false, false},
      {"N1CALL", "N0XBBS", "N4XBBS", false, false, false},
  };
  for (const auto& c : cases) {
    const check::CopyRouting routing =
        check::copy_routing("N0XBBS.#NCA.CA.USA.NOAM", c.recipient, c.routing_bbs, c.sender_home);
    EXPECT_EQ(c.routing_bbs, routing.bbs) << c.recipient;
    EXPECT_EQ(c.names_other_bbs, routing.names_other_bbs) << c.recipient;
    EXPECT_EQ(c.held, routing.held) << c.recipient;
    EXPECT_EQ(c.teaches_wrong_home, routing.teaches_wrong_home) << c.recipient << " from " << c.sender_home;
  }
}

// How held copies and a copy that teaches a wrong home are shown.
TEST(CopyRoutingTest, HeldCopiesAreMarked) {
  check::PreviewResult result;
  check::MessagePreview m;
  m.number = 1;
  m.list = "NET";
  m.sender = "N4CALL";
  m.subject = "Net";
  m.copies = 2;
  m.copies_to = {"N2CALL@N1XBBS", "N6CALL@N2XBBS"};
  m.copies_routing = {check::copy_routing("N0XBBS", "N2CALL@N1XBBS", "N1XBBS", "N1XBBS"),
                      check::copy_routing("N0XBBS", "N6CALL@N2XBBS", "N0XBBS", "N1XBBS")};
  m.relay_copies = {{"KIVOR@N1XBBS", 0, {}, check::copy_routing("N0XBBS", "KIVOR@N1XBBS", "N1XBBS", "N1XBBS")}};
  m.held = 2;
  result.messages.push_back(m);
  EXPECT_EQ(
      "message 1: list NET, from N4CALL, subject \"Net\"\n"
      "  2 copies, 1 relay copy (KIVOR@N1XBBS: 0 members), 0 notices, 0 service replies, 0 SYSOP "
      "forwards, 2 held by the BBS\n"
      "    copy to N2CALL@N1XBBS (held by the BBS: its routing line names N1XBBS)\n"
      "    copy to N6CALL@N2XBBS (routing line names this BBS: the BBSs it reaches learn it as the sender's home)\n"
      "    relay copy to KIVOR@N1XBBS for no members (held by the BBS: its routing line names N1XBBS)\n"
      "total: 1 message (1 list, 0 direct, 0 re-addressed, 0 skipped)\n"
      "  2 copies, 1 relay copy (0 members), 0 notices, 0 service replies, 0 SYSOP forwards, 2 held "
      "by the BBS\n",
      check::preview_text(result, true));
  EXPECT_NE(std::string::npos, check::preview_json(result, false).find("\"held\": 2}"));
}

}  // namespace
}  // namespace vortash
