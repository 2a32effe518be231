// vortash-check lists: small list directories, each with one planted fault,
// and the exact report lines and exit statuses they give.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "check/command_line.h"
#include "testing/streams.h"
#include "check/lint.h"
#include "testing/bbs_dir.h"

namespace vortash {
namespace {

class LintTest : public testing::BbsDir {
 protected:
  void SetUp() override {
    BbsDir::SetUp();
    out_ = std::tmpfile();
    err_ = std::tmpfile();
  }
  void TearDown() override {
    std::fclose(out_);
    std::fclose(err_);
    BbsDir::TearDown();
  }

  // Runs vortash-check in process; `out` and `err` get what it printed.
  int check(std::vector<std::string> args, std::string& out, std::string& err) {
    args.insert(args.begin(), "vortash-check");
    const int status = check::run_check(args, out_, err_);
    out = take(out_);
    err = take(err_);
    return status;
  }

  // The report of `vortash-check lists` on the directory sys.
  std::string report() {
    std::vector<check::Finding> findings;
    std::string error;
    EXPECT_TRUE(check::lint_directory("sys", findings, error)) << error;
    std::string text;
    for (const check::Finding& finding : findings) text += check::format_finding(finding);
    return text;
  }

  static void fresh_sys() {
    std::filesystem::remove_all("sys");
    std::filesystem::create_directory("sys");
  }

 private:
  static std::string take(std::FILE* file) { return vortash::testing::take_stream_text(file); }

  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

TEST_F(LintTest, EveryPlantedFaultGivesItsLine) {
  struct Case {
    std::string file;
    std::string text;  // written with CR LF line ends
    std::string report;
  };
  const std::vector<Case> cases = {
      {"LIST.dst", "N1CALL\nKIVOR@BBS3\nN2CALL\n",
       "sys/LIST.dst:2: open-group: relay group KIVOR@BBS3 has no end marker: every later line "
       "goes to its exploder\n"},
      // A nested group that is closed leaves only the outer one open.
      {"LIST.dst", "KIVOR@BBS3\nKIVOR@BBS9\nN9CALL\n***EOF\nN1CALL\n",
       "sys/LIST.dst:1: open-group: relay group KIVOR@BBS3 has no end marker: every later line "
       "goes to its exploder\n"},
      {"LIST.dst", "KIVOR@BBS3\nN1CALL\nKIVOR@BBS9\nN9CALL\n",
       "sys/LIST.dst:1: open-group: relay group KIVOR@BBS3 has no end marker: every later line "
       "goes to its exploder\n"
       "sys/LIST.dst:3: open-group: relay group KIVOR@BBS9 has no end marker: every later line "
       "goes to its exploder\n"},
      {"LIST.dst", "N1CALL\n*** EOF\n",
       "sys/LIST.dst:2: stray-end-marker: end marker outside a relay group: the explosion skips "
       "it\n"},
      {"LIST.dst", "N1CALL\n\tN2CALL joined in spring\n",
       "sys/LIST.dst:2: skipped-line: line begins with a blank or tab: the explosion skips "
       "N2CALL\n"},
      {"LIST.dst", " *CONFIRM\nN1CALL\n",
       "sys/LIST.dst:1: skipped-line: line begins with a blank or tab: the explosion skips "
       "*CONFIRM\n"},
      {"LIST.dst", "-N2CALL\n",
       "sys/LIST.dst:1: skipped-line: line begins with '-', neither a letter nor a digit: the "
       "explosion skips it\n"},
      // An editor's byte order mark hides the first member.
      {"LIST.dst", "\xEF\xBB\xBFN1CALL\nN2CALL\n",
       "sys/LIST.dst:1: skipped-line: line begins with byte 0xEF, neither a letter nor a digit: "
       "the explosion skips it\n"},
      {"LIST.dst", "*CONFRIM\nN1CALL\n",
       "sys/LIST.dst:1: unknown-option: *CONFRIM is no option the program knows: the line is "
       "skipped\n"},
      {"LIST.dst", "*NOLIS\n",
       "sys/LIST.dst:1: unknown-option: *NOLIS is no option the program knows: the line is "
       "skipped\n"},
      {"LIST.dst", "N2CALL@BBS1\nN1CALL\nP/n2call@bbs1 joined\n",
       "sys/LIST.dst:3: duplicate: P/n2call@bbs1 stands twice (first at line 1): the member gets "
       "two copies\n"},
      {"LIST.dst", "KIVOR@BBS3\nN1CALL\n***EOF\nKIVOR@bbs3\n***EOF\n",
       "sys/LIST.dst:4: duplicate: KIVOR@bbs3 stands twice (first at line 1): its members get two "
       "copies\n"},
      {"LIST.dst", "PX/N3CALL@BBS2\n",
       "sys/LIST.dst:1: type-prefix: type prefix PX is longer than one character: the copy is "
       "sent as type P\n"},
      {"LIST.dst", "N1CALL\nN2CALL", "sys/LIST.dst:2: no-line-end: last line has no line end\n"},
      {"LIST.dst", "N4CALL@ joined\n",
       "sys/LIST.dst:1: empty-at: entry N4CALL@ has an empty at part: the copy goes to the local "
       "name N4CALL\n"},
      {"MY:LIST.dst", "N1CALL\n",
       "sys/MY:LIST.dst:0: unsafe-name: MY:LIST is not a safe file name: messages to this list "
       "are re-addressed\n"},
      // sys/ + 248 characters + .dst is longer than any path the exploder composes.
      {std::string(248, 'L') + ".dst", "N1CALL\n",
       "sys/" + std::string(248, 'L') + ".dst:0: unsafe-name: " + std::string(248, 'L') +
           " is not a safe file name: messages to this list are re-addressed\n"},
      {"\x01LIST.sgn", "--\n",
       "sys/\\x01LIST.sgn:0: unsafe-name: \\x01LIST is not a safe file name: it is never "
       "appended\n"},
      {"LIST.sgn", "--\nMYLIST at N0XBBS",
       "sys/LIST.sgn:2: no-line-end: last line has no line end\n"},
      // Inside a relay group the lines are judged as the remote exploder reads them.
      {"LIST.dst", "KIVOR@BBS3\n-N1CALL\n***EOF\n",
       "sys/LIST.dst:2: skipped-line: -N1CALL begins with '-', neither a letter nor a digit: the "
       "remote exploder skips it\n"},
      {"LIST.dst", "KIVOR@BBS3\n*CONFRIM\n***EOF\n",
       "sys/LIST.dst:2: unknown-option: *CONFRIM is no option the program knows: the remote "
       "exploder skips it\n"},
      {"LIST.dst", "KIVOR@BBS3\nN1CALL\n  ***EOF\n***EOF\n",
       "sys/LIST.dst:3: skipped-line: line begins with a blank or tab: the end marker does not "
       "close the relay group\n"},
      {"LIST.dst", "KIVOR@BBS3\nPX/N3CALL@BBS2\n***EOF\n",
       "sys/LIST.dst:2: type-prefix: type prefix PX is longer than one character: the copy is "
       "sent as type P\n"},
  };
  for (const Case& c : cases) {
    fresh_sys();
    write_dos("sys/" + c.file, c.text);
    EXPECT_EQ(c.report, report()) << c.file << ": " << c.text;
  }
}

TEST_F(LintTest, EveryFormTheExploderKnowsPassesClean) {
  write_dos("sys/LIST.dst",
            "# the net list\n*CONFIRM\n*isend\n*REPLY\n*HREPL\n*FREPLY\n*NOLIST\n*RESTRICTED\n"
            "N1CALL\nN2CALL@BBS1.#AREA joined in spring\nP/N3CALL@BBS2\nB/ALL@AREA\n"
            "N5CALL,N6CALL\n1X2ABC\nKIVOR\n\n   \n"
            // A local N1CALL of BBS3 is not the N1CALL of this BBS.
            "KIVOR@BBS3\n  N1CALL joined\n*CONFIRM\n# served at BBS3\n\n"
            "KIVOR@BBS9\nN9CALL\n*** EOF\n,N7CALL\n***EOF\nN8CALL@BBS5\n");
  write_dos("sys/LIST.sgn", "--\nThe net list at N0XBBS\n");
  write_dos("sys/OTHER.DST", "N1CALL\n");
  write_dos("sys/readme.txt", "*CONFRIM \tnot a list file\n");
  EXPECT_EQ("", report());

  std::string out, err;
  EXPECT_EQ(0, check({"lists"}, out, err));
  EXPECT_EQ("", out);
  EXPECT_EQ("", err);
}

TEST_F(LintTest, UnopenableFilesAreReported) {
  std::filesystem::create_directory("sys/DIR.dst");
  write_dos("sys/RO.dst", "N1CALL\n");
  chmod("sys/RO.dst", 0444);
  EXPECT_EQ(
      "sys/DIR.dst:0: cannot-open: cannot be opened as a file: messages to this list are "
      "re-addressed\n"
      "sys/RO.dst:0: cannot-open: is read-only: messages to this list are re-addressed\n",
      report());
}

TEST_F(LintTest, FilesComeInByteOrderAndFindingsInLineOrder) {
  write_dos("sys/b.dst", "KIVOR@BBS3\nN1CALL\n-N2CALL\n");
  write_dos("sys/B.dst", "*X\n");
  write_dos("sys/a.sgn", "x");
  EXPECT_EQ(
      "sys/B.dst:1: unknown-option: *X is no option the program knows: the line is skipped\n"
      "sys/a.sgn:1: no-line-end: last line has no line end\n"
      "sys/b.dst:1: open-group: relay group KIVOR@BBS3 has no end marker: every later line goes "
      "to its exploder\n"
      "sys/b.dst:3: skipped-line: -N2CALL begins with '-', neither a letter nor a digit: the "
      "remote exploder skips it\n",
      report());
}

TEST_F(LintTest, CommandLineAndExitStatuses) {
  std::filesystem::create_directory("lists");
  write_dos("lists/LIST.dst", "N1CALL\nn1call\n");
  const std::string line =
      "lists/LIST.dst:2: duplicate: n1call stands twice (first at line 1): the member gets two "
      "copies\n";
  std::string out, err;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"lists"}, 0, ""},  // sys/ is empty
      {{"lists", "lists"}, 1, line},
      {{"--quiet", "lists", "lists"}, 1, ""},
      {{"lists", "-q", "lists"}, 1, ""},
      {{"lists", "--", "lists"}, 1, line},
      {{"-j", "lists", "lists"},
       1,
       "[\n  {\"file\": \"lists/LIST.dst\", \"line\": 2, \"kind\": \"duplicate\", \"text\": "
       "\"n1call stands twice (first at line 1): the member gets two copies\"}\n]\n"},
      {{"--json", "lists"}, 0, "[]\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status, check(c.args, out, err)) << c.args.back();
    EXPECT_EQ(c.out, out) << c.args.back();
    EXPECT_EQ("", err) << c.args.back();
  }

  const std::string usage =
      "usage: vortash-check [--quiet] [--json] lists [DIR]\n"
      "       vortash-check [--quiet] [--json] preview EXPORTFILE [vortash options] hname\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> usage_errors = {
      {{}, "vortash-check: no command given\n"},
      {{"--verbose", "lists"}, "vortash-check: unknown option '--verbose'\n"},
      {{"-qx", "lists"}, "vortash-check: unknown option '-x'\n"},
      {{"lists", "sys", "lists"}, "vortash-check: lists takes at most one directory\n"},
      {{"check"}, "vortash-check: unknown command 'check'\n"},
      {{"preview"}, "vortash-check: preview needs an export file\n"},
  };
  for (const auto& [args, problem] : usage_errors) {
    EXPECT_EQ(2, check(args, out, err));
    EXPECT_EQ(problem + usage, err);
    EXPECT_EQ("", out);
  }

  EXPECT_EQ(2, check({"lists", "nosuch"}, out, err));
  EXPECT_TRUE(err.starts_with("vortash-check: cannot read directory nosuch: ")) << err;

  EXPECT_EQ(0, check({"lists", "--help"}, out, err));
  EXPECT_TRUE(out.starts_with(usage)) << out;
}

// The installed program: its exit status and where its texts go.
TEST_F(LintTest, TheBuiltProgramReportsOnStandardOutput) {
  write_dos("sys/LIST.dst", "N1CALL\n*CONFRIM\n");
  const std::string command = std::string(VORTASH_CHECK_BINARY) + " lists >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1, WEXITSTATUS(status));
  EXPECT_EQ(
      "sys/LIST.dst:2: unknown-option: *CONFRIM is no option the program knows: the line is "
      "skipped\n",
      read_raw("out.txt"));
  EXPECT_EQ("", read_raw("err.txt"));

  const int usage = std::system((std::string(VORTASH_CHECK_BINARY) + " --bad 2>err.txt").c_str());
  ASSERT_TRUE(WIFEXITED(usage));
  EXPECT_EQ(2, WEXITSTATUS(usage));
  EXPECT_TRUE(read_raw("err.txt").starts_with("vortash-check: unknown option '--bad'\nusage: "));
}

}  // namespace
}  // namespace vortash
