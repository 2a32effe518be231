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

// Two routes lead to the checks. report() calls lint_directory on sys and suits the tables of
// faults; check() goes through run_check with temporary files as its streams, so that options,
// exit statuses and the choice of stream are tested too. The paths are relative, so both depend on
// the working directory of the test.
class LintTest : public testing::BbsDir {
 protected:
  void SetUp() override {
    BbsDir::SetUp();
    out_ = std::tmpfile();
    err_ = std::tmpfile();
  }
  // The streams are closed before the base class takes down its directory, the reverse of the
  // order in SetUp.
  void TearDown() override {
    std::fclose(out_);
    std::fclose(err_);
    BbsDir::TearDown();
  }

  // Runs vortash-check in process; `out` and `err` get what it printed.
  int check(std::vector<std::string> args, std::string& out, std::string& err) {
    // run_check expects the program's name as the first argument, as in argv, so the tests can
    // list just what a user would type after it. args is a copy, and the insertion does not reach
    // the caller's table.
    args.insert(args.begin(), "vortash-check");
    const int status = check::run_check(args, out_, err_);
    // Both streams are collected after each run, because the tables call this in a loop and
    // compare with the text of the latest run alone.
    out = take(out_);
    err = take(err_);
    return status;
  }

  // The report of `vortash-check lists` on the directory sys.
  std::string report() {
    std::vector<check::Finding> findings;
    std::string error;
    // EXPECT_TRUE is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a string. After a failure here the text is still built from whatever
    // findings there are.
    EXPECT_TRUE(check::lint_directory("sys", findings, error)) << error;
    std::string text;
    // The findings are joined with nothing between them, since each formatted finding brings its
    // own line feed. One comparison of the result thus checks the wording, the number and the
    // order of the findings.
    for (const check::Finding& finding : findings) text += check::format_finding(finding);
    return text;
  }

  // Gives each table case an empty directory. A file left from the case before could add findings
  // of its own or form a loop or a pair of case twins with the new file. remove_all does not mind
  // if sys is missing.
  static void fresh_sys() {
    std::filesystem::remove_all("sys");
    std::filesystem::create_directory("sys");
  }

 private:
  static std::string take(std::FILE* file) { return vortash::testing::take_stream_text(file); }

  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

// The whole report is compared, so a case fails as well when its fault sets off a second finding.
// This is why the relay groups in the cases about other faults are properly closed.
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
      {"LIST.dst", "N1CALL\n-N2CALL\n",
       "sys/LIST.dst:2: skipped-line: line begins with '-', neither a letter nor a digit: the "
       "explosion skips it\n"},
      // An editor's byte order mark hides the first member.
      {"LIST.dst", "\xEF\xBB\xBFN1CALL\nN2CALL\n",
       "sys/LIST.dst:1: skipped-line: line begins with byte 0xEF, neither a letter nor a digit: "
       "the explosion skips it\n"},
      {"LIST.dst", "*CONFRIM\nN1CALL\n",
       "sys/LIST.dst:1: unknown-option: *CONFRIM is no option the program knows: the line is "
       "skipped\n"},
      {"LIST.dst", "*NOLIS\nN1CALL\n",
       "sys/LIST.dst:1: unknown-option: *NOLIS is no option the program knows: the line is "
       "skipped\n"},
      {"LIST.dst", "*ROUTE\nN1CALL\n",
       "sys/LIST.dst:1: unknown-option: *ROUTE is no option the program knows: the line is "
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
       "sys/MY:LIST.dst: unsafe-name: MY:LIST is not a safe file name: messages to this list "
       "are re-addressed\n"},
      // sys/ + 248 characters + .dst is longer than any path the exploder composes.
      {std::string(248, 'L') + ".dst", "N1CALL\n",
       "sys/" + std::string(248, 'L') + ".dst: unsafe-name: " + std::string(248, 'L') +
           " is not a safe file name: messages to this list are re-addressed\n"},
      {"\x01LIST.sgn", "--\n",
       "sys/\\x01LIST.sgn: unsafe-name: \\x01LIST is not a safe file name: it is never "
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
    // The file's name and text are added to the failure message because the cases share this one
    // line, which alone would not tell them apart.
    EXPECT_EQ(c.report, report()) << c.file << ": " << c.text;
  }
}

// The mistakes that the exploder passes and that still send mail wrong:
// each case plants one in a fresh directory.
TEST_F(LintTest, EveryMistakeThatStillPassesIsReported) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;  // written with CR LF line ends
    std::string report;
  };
  const std::string loop_end = ": every copy is exploded again without end\n";
  const std::string refused = ": it refuses the copy\n";
  const std::vector<Case> cases = {
      {{{"LIST.dst", "N1CALL\nKE7ABC @W7PDX.#NOR.OR.USA.NOAM\n"}},
       "sys/LIST.dst:2: blank-before-at: the blank before \"@\" ends the entry at KE7ABC: the copy "
       "goes to the local name KE7ABC\n"},
      {{{"LIST.dst", "KIVOR@BBS3\nKE7ABC\t@W7PDX\n***EOF\n"}},
       "sys/LIST.dst:2: blank-before-at: the blank before \"@\" ends the entry at KE7ABC: the copy "
       "goes to the local name KE7ABC\n"},
      {{{"DUP.dst", "N1CALL\ndup\n"}},
       "sys/DUP.dst:2: list-loop: dup hands each copy to list DUP (loop DUP -> DUP)" + loop_end},
      // The BBS hands a bulletin named after the list back to the exploder.
      {{{"DXNEWS.dst", "*ISEND\nB/DXNEWS@NCA\n"}},
       "sys/DXNEWS.dst:2: list-loop: B/DXNEWS@NCA hands each copy to list DXNEWS (loop DXNEWS -> "
       "DXNEWS)" + loop_end},
      {{{"NORTH.dst", "N1CALL\nSOUTH\n"}, {"SOUTH.dst", "B/NORTH@WW\n"}},
       "sys/NORTH.dst:2: list-loop: SOUTH hands each copy to list SOUTH (loop NORTH -> SOUTH -> "
       "NORTH)" + loop_end +
           "sys/SOUTH.dst:1: list-loop: B/NORTH@WW hands each copy to list NORTH (loop SOUTH -> "
           "NORTH -> SOUTH)" + loop_end},
      {{{"ALPHA.dst", "BETA\n"}, {"BETA.dst", "N1CALL\nGAMMA\n"}, {"GAMMA.dst", "P/alpha\n"}},
       "sys/ALPHA.dst:1: list-loop: BETA hands each copy to list BETA (loop ALPHA -> BETA -> GAMMA "
       "-> ALPHA)" + loop_end +
           "sys/BETA.dst:2: list-loop: GAMMA hands each copy to list GAMMA (loop BETA -> GAMMA -> "
           "ALPHA -> BETA)" + loop_end +
           "sys/GAMMA.dst:1: list-loop: P/alpha hands each copy to list ALPHA (loop GAMMA -> ALPHA "
           "-> BETA -> GAMMA)" + loop_end},
      // The list's own name at another BBS, or in a relay group: the list of
      // that name there may hand every message back.
      {{{"NCANET.dst", "N1CALL\nncanet@W6XBBS\nKIVOR@W7BBS\nN7CALL\nNCANET\n***EOF\n"
                       "KIVOR@W8BBS\nNCANET@N0XBBS.#NCA\nNET@N9BBS\n***EOF\n"},
        {"NET.dst", "N2CALL\n"}},
       "sys/NCANET.dst:2: exploder-loop: ncanet@W6XBBS names list ncanet at another BBS: when "
       "that list names this one back, every message comes back here and goes to the SYSOP "
       "instead\n"
       "sys/NCANET.dst:5: exploder-loop: NCANET names list NCANET at another BBS: when that list "
       "names this one back, every message comes back here and goes to the SYSOP instead\n"
       "sys/NCANET.dst:8: exploder-loop: NCANET@N0XBBS.#NCA names list NCANET at another BBS: "
       "when that list names this one back, every message comes back here and goes to the SYSOP "
       "instead\n"},
      {{{"LIST.dst", "KE7AAA@W7PDX\nKE7AAA@W7PDX.#NOR.OR.USA.NOAM\nN1CALL\nP/ke7aaa\n"}},
       "sys/LIST.dst:2: same-station: KE7AAA@W7PDX.#NOR.OR.USA.NOAM is the station of line 1 "
       "(KE7AAA@W7PDX) under another address: it gets a copy at each\n"
       "sys/LIST.dst:4: same-station: P/ke7aaa is the station of line 1 (KE7AAA@W7PDX) under "
       "another address: it gets a copy at each\n"},
      // A relay group's member with an at part is the same address anywhere.
      {{{"LIST.dst", "KE7AAA\nKIVOR@BBS3\nKE7AAA@W7PDX\n***EOF\n"}},
       "sys/LIST.dst:3: same-station: KE7AAA@W7PDX is the station of line 1 (KE7AAA) under another "
       "address: it gets a copy at each\n"},
      {{{"TESTNET.dst", "N1CALL\n"}, {"testnet.dst", "N2CALL\n"}},
       "sys/testnet.dst: case-twins: TESTNET.dst and testnet.dst differ only in case: which one "
       "the exploder uses depends on how a station writes the list's name\n"},
      {{{"NET.sgn", "--\n"}, {"NET.SGN", "--\n"}},
       "sys/NET.sgn: case-twins: NET.SGN and NET.sgn differ only in case: which one the exploder "
       "uses depends on how a station writes the list's name\n"},
      {{{"LIST.dst", "N1CALL\n"}, {"LIST.ds$", "N1CALL\nN2CALL\n"}},
       "sys/LIST.ds$: leftover-copy: a copy left by a rewrite of list LIST that did not finish: "
       "compare it with the list file, keep what is right and delete the copy (the next rewrite "
       "overwrites it)\n"},
      {{{"KivorBID.nr", "oops"}},
       "sys/KivorBID.nr: bad-counter: holds no number: the MIDs start again at R0001, and the BBS "
       "refuses those messages as duplicates of old ones\n"},
      {{{"KivorBID.nr", ""}},
       "sys/KivorBID.nr: bad-counter: holds no number: the MIDs start again at R0001, and the BBS "
       "refuses those messages as duplicates of old ones\n"},
      // A header line written without its "#" becomes a member.
      {{{"SWAP.dst", "SWAP list, upper-case extension\nN1CALL\n"}, {"OTHER.dst", "N2CALL\n"}},
       "sys/SWAP.dst:1: list-loop: SWAP hands each copy to list SWAP (loop SWAP -> SWAP)" +
           loop_end},
      {{{"LIST.dst", "SWAP list, upper-case extension\nN1CALL\n"}},
       "sys/LIST.dst:1: not-a-call: SWAP holds no digit, so it is no call: the explosion sends a "
       "copy to the local name SWAP (a comment line begins with \"#\")\n"},
      {{{"LIST.dst", "KE7ABCD@W7PDX\n"}},
       "sys/LIST.dst:1: bbs-limit: KE7ABCD@W7PDX: the addressee KE7ABCD has 7 characters, the BBS "
       "takes at most 6" + refused},
      {{{"LIST.dst", "N1CALL@W7PDX.#NOR.OR.USA.NOAM.ABCDEF.GH\n"}},
       "sys/LIST.dst:1: bbs-limit: N1CALL@W7PDX.#NOR.OR.USA.NOAM.ABCDEF.GH: the at-field "
       "W7PDX.#NOR.OR.USA.NOAM.ABCDEF.GH has 32 characters, the BBS takes at most 31" + refused},
      {{{"LIST.dst", "P/N1CALL@W7PDX.#NORTHW.OR\n"}},
       "sys/LIST.dst:1: bbs-limit: P/N1CALL@W7PDX.#NORTHW.OR: the at-field part #NORTHW has 7 "
       "characters, the BBS takes at most 6" + refused},
      // A relay copy goes to KIVOR at the exploder's BBS; its members go on from there.
      {{{"LIST.dst", "KIVOR@BBS3.NORTHWEST\nN1CALLXY\n***EOF\n"}},
       "sys/LIST.dst:1: bbs-limit: KIVOR@BBS3.NORTHWEST: the at-field part NORTHWEST has 9 "
       "characters, the BBS takes at most 6" + refused +
           "sys/LIST.dst:2: bbs-limit: N1CALLXY: the addressee N1CALLXY has 8 characters, the BBS "
           "takes at most 6" + refused},
  };
  for (const Case& c : cases) {
    fresh_sys();
    for (const auto& [name, text] : c.files) write_dos("sys/" + name, text);
    EXPECT_EQ(c.report, report()) << c.files.front().first << ": " << c.files.front().second;
  }

  // A counter file that cannot be read at all.
  fresh_sys();
  std::filesystem::create_directory("sys/KivorBID.nr");
  EXPECT_EQ(
      "sys/KivorBID.nr: bad-counter: cannot be read as a file: the exploder ends every run before "
      "its first message\n",
      report());
}

// Entries the explosion sends on that still go wrong: a blank inside the
// address, an at-field no BBS has, bytes that are not ASCII; and lists that
// are empty or no text at all.
TEST_F(LintTest, EntriesAndListsThatStillGoWrong) {
  // The cases need no file name, as each text goes into sys/LIST.dst.
  struct Case {
    std::string text;  // of sys/LIST.dst, written with CR LF line ends
    std::string report;
  };
  // Shared ending of the bad-at-field findings. The cases put the fault at the start, in the
  // middle or at the end of the at-field, and the expected text names which it is.
  const std::string lost = ": no BBS has such an address, and the copy is not delivered\n";
  const std::string as_it_stands =
      ", which is not ASCII: the copy's send line carries it as it stands\n";
  // Columns count from 1 in bytes of the line, leading blanks included: in "  N8HHH@H" the two
  // blanks, five characters, the "@" and the H fill columns 1 to 9, so the byte 0xE9 stands at 10.
  // The no-break space counts as two, which takes W7PDX from 5 to 7 and over the limit of 6.
  // "\x01" is split from "BBS" and two letters are written \x42 because a hex escape would
  // otherwise swallow the B after it. The binary case passes a length, as a string made from the
  // bare literal would end at the NUL.
  const std::vector<Case> cases = {
      {"N4DDD DDBBS\n",
       "sys/LIST.dst:1: blank-in-entry: the blank before DDBBS ends the entry at N4DDD: DDBBS is "
       "taken for free text, and the copy goes to the local name N4DDD\n"},
      {"N5EEE@EE BBS\n",
       "sys/LIST.dst:1: blank-in-entry: the blank before BBS ends the entry at N5EEE@EE: BBS is "
       "taken for free text, and the copy goes to N5EEE@EE\n"},
      {"KIVOR@BBS3\n\tN5EEE@EE .#NCA\n***EOF\n",
       "sys/LIST.dst:2: blank-in-entry: the blank before .#NCA ends the entry at N5EEE@EE: .#NCA is "
       "taken for free text, and the copy goes to N5EEE@EE\n"},
      {"N1AAA@AABBS;\n", "sys/LIST.dst:1: bad-at-field: the at-field AABBS; of N1AAA@AABBS; holds ';'" + lost},
      {"N2BBB@BBBBS.\n",
       "sys/LIST.dst:1: bad-at-field: the at-field BBBBS. of N2BBB@BBBBS. ends in \".\"" + lost},
      {"N6FFF@FFBBS.#NCA..CA\n",
       "sys/LIST.dst:1: bad-at-field: the at-field FFBBS.#NCA..CA of N6FFF@FFBBS.#NCA..CA holds "
       "\"..\"" + lost},
      {"N3CCC@.CCBBS\n",
       "sys/LIST.dst:1: bad-at-field: the at-field .CCBBS of N3CCC@.CCBBS begins with \".\"" + lost},
      {"N7GGG@G@GBBS\n",
       "sys/LIST.dst:1: bad-at-field: the at-field G@GBBS of N7GGG@G@GBBS holds '@'" + lost},
      {"N7GGG@GG\x01" "BBS\n",
       "sys/LIST.dst:1: bad-at-field: the at-field GG\\x01BBS of N7GGG@GG\\x01BBS holds the byte "
       "0x01" + lost},
      // A no-break space an editor put after the at-field: named, and counted by the BBS.
      {"N7GGG@W7PDX\xC2\xA0\n",
       "sys/LIST.dst:1: non-ascii: entry N7GGG@W7PDX\xC2\xA0 holds the bytes 0xC2 0xA0 (U+00A0) at "
       "column 12" + as_it_stands +
           "sys/LIST.dst:1: bbs-limit: N7GGG@W7PDX\xC2\xA0: the at-field part W7PDX\xC2\xA0 has 7 "
           "characters, the BBS takes at most 6: it refuses the copy\n"},
      {"J\xC3\xB6rg@DEBBS\n",
       "sys/LIST.dst:1: non-ascii: entry J\xC3\xB6rg@DEBBS holds the bytes 0xC3 0xB6 (U+00F6) at "
       "column 2" + as_it_stands},
      // A code page byte is no UTF-8; in a relay group the column is the line's.
      {"KIVOR@BBS3\n  N8HHH@H\xE9\x42\x42S\n***EOF\n",
       "sys/LIST.dst:2: non-ascii: entry N8HHH@H\xE9\x42\x42S holds the byte 0xE9 at column 10" +
           as_it_stands},
      {"*CONFIRM\n# nobody has joined yet\n",
       "sys/LIST.dst: empty-list: has no member entry: a message to this list gives no copy\n"},
      {"", "sys/LIST.dst: empty-list: has no member entry: a message to this list gives no copy\n"},
      // A file that is no text gives this one finding, whatever its lines look like.
      {std::string("N1CALL\n-x\nN2\0CALL\n\x01\x02", 16),
       "sys/LIST.dst: binary: holds a NUL byte (line 3): it is not a text file, and a message to "
       "this list ends the run\n"},
  };
  for (const Case& c : cases) {
    fresh_sys();
    write_dos("sys/LIST.dst", c.text);
    // The line -x in the binary case would give a skipped-line finding in a text file; comparing
    // the full report proves that the binary finding replaces it.
    EXPECT_EQ(c.report, report()) << c.text;
  }

  // Their neighbours: free text of several words or in lower case, a comma,
  // the characters an address may hold, and bytes that are not ASCII outside
  // the entry.
  fresh_sys();
  // Each line sits close to a case above that is reported. N4DDD DDBBS has one upper-case word
  // after the entry, while NEW MEMBER has two and joined is in lower case. The hyphen in W6-BB is
  // allowed in an at-field where ";" is not. The bytes of J\xC3\xB6rg stand in a comment here and
  // those after N7CALL@N7BBS in free text, so neither is part of an entry.
  write_dos("sys/LIST.dst",
            "N1CALL@N1BBS.#NCA.CA.USA.NOAM joined in spring\n"
            "N2CALL@N2BBS SUBSCRIBE Tue, 14 Mar 95 16:02:00 CET\n"
            "N3CALL joined\nN4CALL 73\nN5CALL,N5BBS\nN6CALL@W6-BB.#SCA\tNEW MEMBER\n"
            "B/ALL@AREA\n# J\xC3\xB6rg, N7CALL\nN7CALL@N7BBS caf\xC3\xA9 regular\n"
            "KIVOR@BBS3\n  N9CALL@N9BBS first one\n***EOF\n");
  EXPECT_EQ("", report());
}

// What the checks above leave alone: lists that name other lists without a
// loop, names that are no calls on purpose, fields that just fit the BBS.
TEST_F(LintTest, TheirNeighboursPassClean) {
  write_dos("sys/NET.dst",
            "# NET - the net, with the lists it carries\n"
            "OTHER\nB/OTHER@WW\nB/DX@NCA\nB/ALL@NCA\nALL\nSYSOP\nKIVOR\n"
            // Another list of this BBS at another BBS, and a call twice in two groups.
            "OTHER@W7PDX\nN1CALL\nKIVOR@BBS3\nN1CALL\n***EOF\n"
            "KE7ABC@W7PDX joined @ the hamfest\nN2CALL,@N3CALL\n"
            "N9CALL@W7PDX.#NOR.OR.USA.NOAM.ABCDEF.G\nN8CALL@ABCDEF.#ABCDE\nN7CALL, SWAPNET\n");
  write_dos("sys/OTHER.dst", "N4CALL\nTHIRD\n");
  write_dos("sys/THIRD.dst", "N5CALL\n");
  write_dos("sys/NET.sgn", "--\n");
  write_raw("sys/KivorBID.nr", " +41\r\n");
  write_dos("sys/NET.bak", "oops\n");
  EXPECT_EQ("", report());
}

// The example BBS directory that comes with the program is clean.
TEST_F(LintTest, TheExampleListsAreClean) {
  std::vector<check::Finding> findings;
  std::string error;
  // The test stops here if the directory cannot be read. Going on could leave the findings empty,
  // and the comparison with "" would then pass without a single list having been checked.
  ASSERT_TRUE(check::lint_directory(std::string(VORTASH_SOURCE_DIR) + "/examples/sys", findings,
                                    error))
      << error;
  std::string text;
  for (const check::Finding& finding : findings) text += check::format_finding(finding);
  EXPECT_EQ("", text);
}

// Guards against false alarms: every form below is valid, so one finding too many fails the test.
TEST_F(LintTest, EveryFormTheExploderKnowsPassesClean) {
  // Options are accepted in mixed case, and *RouteHere with words after it. The group for BBS9
  // opens inside the one for BBS3: "*** EOF" closes the inner group, ",N7CALL" belongs to the
  // outer one again, "***EOF" closes that, and N8CALL@BBS5 is back in the list itself. The
  // indented N1CALL passes because it stands in a relay group; outside one, a leading blank gives
  // a skipped-line finding. A line of nothing but blanks passes in either case.
  write_dos("sys/LIST.dst",
            "# the net list\n*CONFIRM\n*isend\n*REPLY\n*HREPL\n*FREPLY\n*NOLIST\n*RESTRICTED\n"
            "*RouteHere for members behind N1XBBS\n"
            "N1CALL\nN2CALL@BBS1.#AREA joined in spring\nP/N3CALL@BBS2\nB/ALL@AREA\n"
            "N5CALL,N6CALL\n1X2ABC\nKIVOR\n\n   \n"
            // A local N1CALL of BBS3 is not the N1CALL of this BBS.
            "KIVOR@BBS3\n  N1CALL joined\n*CONFIRM\n*ROUTEHERE\n# served at BBS3\n\n"
            "KIVOR@BBS9\nN9CALL\n*** EOF\n,N7CALL\n***EOF\nN8CALL@BBS5\n");
  write_dos("sys/LIST.sgn", "--\nThe net list at N0XBBS\n");
  write_dos("sys/OTHER.DST", "N1CALL\n");
  // *CONFRIM would be an unknown option in a list file. Here it shows that a file with another
  // extension is not checked.
  write_dos("sys/readme.txt", "*CONFRIM \tnot a list file\n");
  EXPECT_EQ("", report());

  std::string out, err;
  // The same directory is checked once more through the command line. Without a directory argument
  // the command reads sys, and a clean result prints nothing and gives status 0.
  EXPECT_EQ(0, check({"lists"}, out, err));
  EXPECT_EQ("", out);
  EXPECT_EQ("", err);
}

// A list the run may not write is a list all the same: its changes go
// through the list copy file and a rename.
TEST_F(LintTest, UnopenableFilesAreReported) {
  std::filesystem::create_directory("sys/DIR.dst");
  write_dos("sys/RO.dst", "N1CALL\n");
  chmod("sys/RO.dst", 0444);
  // A link that leads to itself cannot be read, whoever runs the check.
  std::filesystem::create_symlink("RO.sgn", "sys/RO.sgn");
  // A list whose copy file, beside the file a link leads to, cannot be
  // created (a folder stands there, which stops every user).
  std::filesystem::create_directories("shared/member$");
  write_dos("shared/members", "N1CALL\n");
  std::filesystem::create_symlink("../shared/members", "sys/NET.dst");
  EXPECT_EQ(
      "sys/DIR.dst: cannot-open: cannot be opened as a file: messages to this list are "
      "re-addressed\n"
      "sys/NET.dst: cannot-rewrite: cannot be rewritten: its list copy file shared/member$ cannot be "
      "created, so a SUBSCRIBE or UNSUBSCRIBE to this list ends the run\n"
      "sys/RO.sgn: cannot-open: cannot be read: the copies go out without it\n",
      report());
}

TEST_F(LintTest, FilesComeInByteOrderAndFindingsInLineOrder) {
  write_dos("sys/b.dst", "KIVOR@BBS3\nN1CALL\n-N2CALL\n");
  write_dos("sys/B.dst", "*X\nN1CALL\n");
  write_dos("sys/a.sgn", "x");
  EXPECT_EQ(
      "sys/B.dst:1: unknown-option: *X is no option the program knows: the line is skipped\n"
      "sys/a.sgn:1: no-line-end: last line has no line end\n"
      "sys/b.dst: case-twins: B.dst and b.dst differ only in case: which one the exploder uses "
      "depends on how a station writes the list's name\n"
      "sys/b.dst:1: open-group: relay group KIVOR@BBS3 has no end marker: every later line goes "
      "to its exploder\n"
      "sys/b.dst:3: skipped-line: -N2CALL begins with '-', neither a letter nor a digit: the "
      "remote exploder skips it\n",
      report());
}

TEST_F(LintTest, CommandLineAndExitStatuses) {
  // The faulty list goes into a directory of its own, so that sys stays empty and the cases can
  // tell the default directory from a named one.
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
  // In {"lists", "lists"} the first word is the command and the second the directory. A finding
  // gives status 1 even when --quiet holds back its text, so a script can rely on the status
  // alone. Options are taken before and after the command, and "--" ends them. With --json an
  // empty result is still a valid document, "[]", rather than no output.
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
    // out and err were filled by the call in the line above, so the status must be compared first.
    EXPECT_EQ(c.out, out) << c.args.back();
    EXPECT_EQ("", err) << c.args.back();
  }

  const std::string usage =
      "usage: vortash-check [--quiet] [--json] lists [DIR]\n"
      "       vortash-check [--quiet] [--json] preview [--members] EXPORTFILE [vortash options] "
      "hname\n"
      "       vortash-check [--quiet] [--json] status [vortash options] hname\n"
      "       vortash-check edit LISTFILE|NAME\n";
  // Each pair holds the arguments and the problem line that comes before the usage text. In -qx
  // the letters are taken one by one: q is known, so the message names -x alone. {"lists", "sys",
  // "lists"} fails on its second directory, not on the repeated word.
  const std::vector<std::pair<std::vector<std::string>, std::string>> usage_errors = {
      {{}, "vortash-check: no command given\n"},
      {{"--verbose", "lists"}, "vortash-check: unknown option '--verbose'\n"},
      {{"-qx", "lists"}, "vortash-check: unknown option '-x'\n"},
      {{"lists", "sys", "lists"}, "vortash-check: lists takes at most one directory\n"},
      {{"check"}, "vortash-check: unknown command 'check'\n"},
      {{"--members", "lists"}, "vortash-check: --members is an option of preview\n"},
      {{"preview"}, "vortash-check: preview needs an export file\n"},
  };
  for (const auto& [args, problem] : usage_errors) {
    EXPECT_EQ(2, check(args, out, err));
    // A usage error goes to the error stream in full and leaves the output empty, so that a
    // program reading the report never meets usage text in it.
    EXPECT_EQ(problem + usage, err);
    EXPECT_EQ("", out);
  }

  EXPECT_EQ(2, check({"lists", "nosuch"}, out, err));
  // What follows the colon is not compared, as the reason comes from the system and its wording
  // may differ between platforms.
  EXPECT_TRUE(err.starts_with("vortash-check: cannot read directory nosuch: ")) << err;

  // Help that was asked for is no error: the usage text goes to the output with status 0. More
  // text may follow it, so just the beginning is compared.
  EXPECT_EQ(0, check({"lists", "--help"}, out, err));
  EXPECT_TRUE(out.starts_with(usage)) << out;
}

// The installed program: its exit status and where its texts go.
TEST_F(LintTest, TheBuiltProgramReportsOnStandardOutput) {
  write_dos("sys/LIST.dst", "N1CALL\n*CONFRIM\n");
  // The shell splits the two streams into files in the working directory, which shows that the
  // report goes to standard output, something the in-process tests with their own streams cannot
  // show.
  const std::string command = std::string(VORTASH_CHECK_BINARY) + " lists >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not the exit status. WEXITSTATUS has a meaning only after a
  // normal exit, so a program killed by a signal ends the test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1, WEXITSTATUS(status));
  EXPECT_EQ(
      "sys/LIST.dst:2: unknown-option: *CONFRIM is no option the program knows: the line is "
      "skipped\n",
      read_raw("out.txt"));
  EXPECT_EQ("", read_raw("err.txt"));

  // Covers the third status of the built program: 0 is clean, 1 means findings and 2 a command
  // line it cannot use.
  const int usage = std::system((std::string(VORTASH_CHECK_BINARY) + " --bad 2>err.txt").c_str());
  ASSERT_TRUE(WIFEXITED(usage));
  EXPECT_EQ(2, WEXITSTATUS(usage));
  EXPECT_TRUE(read_raw("err.txt").starts_with("vortash-check: unknown option '--bad'\nusage: "));
}

}  // namespace
}  // namespace vortash
