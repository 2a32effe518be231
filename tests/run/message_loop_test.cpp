// Whole runs that pin the run files: counter, list logs, Reply-To.log, work
// files and ifil, the kinds of message, and the records that are skipped.
#include "run/message_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/bbs_dir.h"
#include "testing/records.h"

namespace vortash {
namespace {

using testing::send_lines;
using Lines = std::vector<std::string>;

// Runs the program on small export files in a BbsDir directory and compares what it leaves behind.
// Most tests write list files, a counter and an export file, call run(), then read the output
// file, logs, counter and error text. Taken together they pin an order: settings are checked
// before the first message, the counter moves on with each copy, and the export file is deleted
// only after a run that succeeds. The last test calls begin_message directly, because the subject
// tag is easier to see in its context than in the output.
class MessageLoopTest : public testing::BbsDir {};

TEST_F(MessageLoopTest, CounterGivesTheFirstMid) {
  struct Case {
    const char* counter;  // nullptr: no counter file
    const char* first_mid;
    const char* saved;
  };
  // The first MID is the stored number plus one, as four hex digits: 41 gives 42, which is 002A. A
  // missing file counts as 1, while an empty or unreadable number counts as 0. 70000 keeps its low
  // 16 bits, 4464, so the MID is 4465 or 1171 in hex. -1 and the overflowing number both become
  // 65535, and adding one wraps to 0.
  const Case cases[] = {
      {"41", "R002A-N0XBBS", "42"},
      {nullptr, "R0002-N0XBBS", "2"},
      {"65535", "R0000-N0XBBS", "0"},
      {"", "R0001-N0XBBS", "1"},
      {" 7\r\n", "R0008-N0XBBS", "8"},
      // Read as C reads "%u": a minus sign negates, an overflow saturates, 16 bits are kept.
      {"-1", "R0000-N0XBBS", "0"},
      {"-65535", "R0002-N0XBBS", "2"},
      {"70000", "R1171-N0XBBS", "4465"},
      {"123456789012345678901234567890", "R0000-N0XBBS", "0"},
      {"12ab", "R000D-N0XBBS", "13"},
      {"-", "R0001-N0XBBS", "1"},
      {"x12", "R0001-N0XBBS", "1"},
  };
  for (const Case& c : cases) {
    // Both files outlive a run. The output file is appended to, so an old one would leave the
    // first MID of an earlier case at index 0.
    std::filesystem::remove("sys/KivorBID.nr");
    std::filesystem::remove("vortash.imp");
    if (c.counter != nullptr) write_raw("sys/KivorBID.nr", c.counter);
    write_dos("sys/L.dst", "N1CALL\n");
    write_dos("vortash.exp", "SP L < N9CALL\nS\nbody\n/EX\n");
    ASSERT_EQ(0, run({"N0XBBS.#NCA"}));
    EXPECT_EQ("S N1CALL < N9CALL $" + std::string(c.first_mid), send_lines(read_dos("vortash.imp")).at(0));
    EXPECT_EQ(c.saved, read_raw("sys/KivorBID.nr"));
  }
}

// No message takes a number here, so the saved value is the one read: 65535, the clipped value,
// without one added.
TEST_F(MessageLoopTest, CounterOfThousandsOfDigitsSaturates) {
  write_raw("sys/KivorBID.nr", std::string(100000, '9'));
  write_dos("vortash.exp", "");
  ASSERT_EQ(0, run({"N0XBBS"}));
  EXPECT_EQ("65535", read_raw("sys/KivorBID.nr"));
}

TEST_F(MessageLoopTest, ExportWithoutSendLinesOnlySavesTheCounter) {
  write_raw("sys/KivorBID.nr", "41");
  // A blank before SP keeps the third line from being a send line. The export file is still
  // consumed, though no record came out of it.
  write_dos("vortash.exp", "just text\n/EX\n SP not a send line\n");
  ASSERT_EQ(0, run({"N0XBBS"}));
  EXPECT_EQ("41", read_raw("sys/KivorBID.nr"));
  EXPECT_FALSE(exists("vortash.exp"));
  EXPECT_FALSE(exists("vortash.imp"));
  EXPECT_FALSE(exists("sys/Reply-To.log"));
  EXPECT_EQ("", err());
}

TEST_F(MessageLoopTest, KindDecidesTheListLogAndTheRecipients) {
  write_dos("sys/MYLIST.dst", "N1CALL\n");
  // Only MYLIST has a list file, so it is exploded. The names kivor and KIVORLIST are taken as
  // direct messages, in any case of letters, and get their recipients from the To: line. KIV is
  // neither, so it is sent on to its own address and its sender gets a notice.
  write_dos("vortash.exp",
            "SP MYLIST @ N0XBBS < N9CALL\nS1\nb\n/EX\n"
            "between records\n"
            "SP kivor @ N0XBBS < N9CALL\nS2\nTo: KIVOR@N0XBBS N2CALL\nb\n/EX\n"
            "SP KIVORLIST < N9CALL\nS3\nb\n/EX\n"
            "SP KIV @ FAR < N9CALL\nS4\nb\n/EX\n");
  ASSERT_EQ(0, run({"N0XBBS"}));
  // KIVORLIST has no To: line and so no recipients: it yields no record and uses no MID, and the
  // numbers run from R0002 to R0005 without a gap.
  EXPECT_EQ((Lines{"S N1CALL < N9CALL $R0002-N0XBBS", "S N2CALL < N9CALL $R0003-N0XBBS",
                   "S KIV @ FAR < N9CALL $R0004-N0XBBS", "SP N9CALL @ N0XBBS < N0XBBS $R0005-N0XBBS"}),
            send_lines(read_dos("vortash.imp")));
  // Each log opens with this header. Messages sent on share the log RESEND, while list and direct
  // messages have a log under their own name as typed.
  const std::string header = "# Processed by VORTASH rel.2.20 Tue, 14 Mar 95 15:02:00 GMT\n";
  EXPECT_EQ(header + "SP MYLIST @ N0XBBS < N9CALL\nS1\nb\n/EX\n", read_dos("MYLIST95.Mar"));
  EXPECT_EQ(header + "SP kivor @ N0XBBS < N9CALL\nS2\nTo: KIVOR@N0XBBS N2CALL\nb\n/EX\n", read_dos("kivor95.Mar"));
  EXPECT_EQ(header + "SP KIVORLIST < N9CALL\nS3\nb\n/EX\n", read_dos("KIVORLIST95.Mar"));
  EXPECT_EQ(header + "SP KIV @ FAR < N9CALL\nS4\nb\n/EX\n", read_dos("RESEND95.Mar"));
  // One line per message, not per copy: KIVORLIST is entered although nothing was sent for it.
  EXPECT_EQ("N9CALL N9CALL@N0XBBS\nN9CALL N9CALL@N0XBBS\nN9CALL N9CALL@N0XBBS\nN9CALL N9CALL@N0XBBS\n",
            read_dos("sys/Reply-To.log"));
  // The counter holds the last number used, not the next free one.
  EXPECT_EQ("5", read_raw("sys/KivorBID.nr"));
  EXPECT_FALSE(exists("vortash.tf1"));
  EXPECT_FALSE(exists("vortash.tf3"));
  EXPECT_FALSE(exists("vortash.exp"));
}

TEST_F(MessageLoopTest, ListAndSignatureNamesAreFoundWithoutRegardToCase) {
  write_dos("sys/mylist.dst", "N1CALL\n");
  write_dos("sys/MyList.SGN", "sig\n");
  write_dos("vortash.exp", "SP MYLIST < N9CALL\nS\nbody\n/EX\n");
  ASSERT_EQ(0, run({"N0XBBS"}));
  const std::string out = read_dos("vortash.imp");
  EXPECT_EQ(Lines{"S N1CALL < N9CALL $R0002-N0XBBS"}, send_lines(out));
  // The signature goes between the body and the /EX that ends the record.
  EXPECT_NE(std::string::npos, out.find("body\nsig\n\n/EX\n")) << out;
  // The log takes the spelling of the send line, not that of the list file on disk.
  EXPECT_TRUE(exists("MYLIST95.Mar"));
}

// A name with "/" is re-addressed; its one recipient line then reads as a
// typed entry, so sub/x goes out as an S-type message to X.
TEST_F(MessageLoopTest, UnsafeNamesNeverSteerAPath) {
  std::filesystem::create_directory("sys/sub");
  // This list file is bait: if the name sub/x were joined to the list directory, N1CALL would get
  // a copy.
  write_dos("sys/sub/x.dst", "N1CALL\n");
  write_dos("vortash.exp",
            "SP sub/x @ FAR < N9CALL\nS1\nb\n/EX\n"
            "SP ../sys/L @ FAR < N9CALL\nS2\nb\n/EX\n"
            "SP KIVOR/../../x < N9CALL\nS3\nTo: KIVOR@N0XBBS N2CALL\nb\n/EX\n");
  ASSERT_EQ(0, run({"N0XBBS"}));
  // N1CALL appears nowhere, so the slash kept sub/x.dst from being used as a list. The third
  // message stays a direct one and still reaches N2CALL.
  EXPECT_EQ((Lines{"SS X @ FAR < N9CALL $R0002-N0XBBS", "SP N9CALL @ N0XBBS < N0XBBS $R0003-N0XBBS",
                   "S N2CALL < N9CALL $R0004-N0XBBS"}),
            send_lines(read_dos("vortash.imp")));
  EXPECT_TRUE(exists("RESEND95.Mar"));
  EXPECT_TRUE(exists("KIVOR95.Mar"));
  // Listing the whole directory also catches a stray log under an unexpected name. Directory order
  // is unspecified, hence the sort.
  EXPECT_EQ((std::vector<std::string>{"KIVOR95.Mar", "RESEND95.Mar", "sys", "vortash.imp"}), [] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }());
}

// A direct message composes only its list log, so only that path counts for
// the 255-character limit.
TEST_F(MessageLoopTest, DirectMessageNameNeedsOnlyItsLogPathShort) {
  // The directory of 120 characters and the name of 140 already make 260, too long for a list file
  // path. The log path in the working directory is about 150, so the message must keep its own
  // name and not fall back to KIVOR.
  const std::string ddir(120, 'd');
  std::filesystem::create_directory(ddir);
  const std::string name = "KIVOR" + std::string(135, 'X');
  write_dos("vortash.exp", "SP " + name + " < N9CALL\nS\nTo: KIVOR@N0XBBS N2CALL\nb\n/EX\n");
  ASSERT_EQ(0, run({"-d", ddir, "N0XBBS"}));
  EXPECT_TRUE(exists(name + "95.Mar"));
  EXPECT_FALSE(exists("KIVOR95.Mar"));
}

TEST_F(MessageLoopTest, SendLinesWithoutAddresseeOrSenderAreSkipped) {
  write_raw("sys/KivorBID.nr", "41");
  write_dos("sys/L.dst", "N1CALL\n");
  // A skipped record is passed over up to its /EX, so the SP line inside the first one is not
  // taken as a message. The last send line has no subject after it: it yields no record, no log
  // entry and no warning.
  write_dos("vortash.exp",
            "SP L @ N0XBBS\nno sender\nSP L < N9CALL\n/EX\n"
            "SP\nno addressee\n/EX\n"
            "SP L < N9CALL\nfine\nb\n/EX\n"
            "SP L < N9CALL\n");
  ASSERT_EQ(0, run({"N0XBBS"}));
  // The first good message gets 002A, 41 plus one, so the skipped records used no numbers.
  EXPECT_EQ(Lines{"S N1CALL < N9CALL $R002A-N0XBBS"}, send_lines(read_dos("vortash.imp")));
  EXPECT_EQ(
      "WARNING: skipped message without addressee or sender: SP L @ N0XBBS\n"
      "WARNING: skipped message without addressee or sender: SP\n",
      err());
  EXPECT_EQ("N9CALL N9CALL@N0XBBS\n", read_dos("sys/Reply-To.log"));
  EXPECT_EQ("# Processed by VORTASH rel.2.20 Tue, 14 Mar 95 15:02:00 GMT\nSP L < N9CALL\nfine\nb\n/EX\n",
            read_dos("L95.Mar"));
  EXPECT_EQ("42", read_raw("sys/KivorBID.nr"));
}

// These files are opened once a message is under way, so the failure comes after the start-up
// checks. The work files and the list log end the run with status 2, the output file with status
// 1.
TEST_F(MessageLoopTest, FailuresOfTheRunFiles) {
  struct Case {
    const char* name;
    const char* blocked;  // a directory made at this path
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {"message work file", "vortash.tf1", {"N0XBBS"}, 2, "Could not open vortash.tf1 for writing\n\n"},
      {"recipient work file", "vortash.tf3", {"N0XBBS"}, 2, "Could not open vortash.tf3 for writing\n\n"},
      {"list log", "RESEND95.Mar", {"N0XBBS"}, 2, "Could not open ./RESEND95.Mar to append\n\n"},
      {"ofil", "vortash.imp", {"N0XBBS"}, 1, "Could not open vortash.imp to append\n\n"},
  };
  for (const Case& c : cases) {
    // A failed run may leave its work files behind, and a file at the blocked path would make
    // create_directory fail to put a directory there.
    std::filesystem::remove_all(c.blocked);
    std::filesystem::remove_all("vortash.tf1");
    std::filesystem::remove_all("vortash.tf3");
    // A directory cannot be opened for writing, whatever the rights of the user running the tests.
    std::filesystem::create_directory(c.blocked);
    write_raw("sys/KivorBID.nr", "41");
    write_dos("vortash.exp", "SP NOLIST @ FAR < N9CALL\nS\nb\n/EX\n");
    ASSERT_EQ(c.status, run(c.args)) << c.name;
    // Keeping the export file and the old counter means that the same run can be repeated once the
    // fault is gone.
    EXPECT_TRUE(exists("vortash.exp")) << c.name;
    EXPECT_EQ("41", read_raw("sys/KivorBID.nr")) << c.name;
    std::filesystem::remove_all(c.blocked);
  }
}

// Faults and settings that would send mail wrong end the run before its first
// message: nothing is written, the export file and the counter stay as they were.
TEST_F(MessageLoopTest, RunEndsBeforeTheFirstMessage) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // A plain function pointer is enough because the lambdas capture nothing; they act on the
    // current directory.
    void (*set_up)();
    const char* err;
  };
  // A lock file has the name of the file it guards with the extension replaced by .lck. So out.lck
  // is its own lock, and sys/KivorBID.imp shares sys/KivorBID.lck with the counter. The spelling
  // sys/./KivorBID.nr shows that the run lock is recognised by more than an equal path string.
  const Case cases[] = {
      {"list directory missing", {"-d", "sy", "N0XBBS"}, [] {},
       "Could not open directory sy\n\n"},
      {"list directory is a file", {"-d", "vortash.tf1", "N0XBBS"},
       [] { write_raw("vortash.tf1", "x"); }, "Could not open directory vortash.tf1\n\n"},
      {"ofil is ifil", {"-w", "vortash.exp", "N0XBBS"}, [] {},
       "Could not use vortash.exp as output: it is the input file\n\n"},
      {"ofil is a link to ifil", {"-w", "link.imp", "N0XBBS"},
       [] { fs::create_symlink("vortash.exp", "link.imp"); },
       "Could not use link.imp as output: it is the input file\n\n"},
      {"counter unreadable", {"N0XBBS"},
       [] {
         fs::remove("sys/KivorBID.nr");
         fs::create_directory("sys/KivorBID.nr");
       },
       "Could not open sys/KivorBID.nr for reading\n\n"},
      {"counter a link to itself", {"N0XBBS"},
       [] {
         fs::remove("sys/KivorBID.nr");
         fs::create_symlink("KivorBID.nr", "sys/KivorBID.nr");
       },
       "Could not open sys/KivorBID.nr for reading\n\n"},
      {"first counter save fails", {"N0XBBS"},
       [] {
         // A number written with leading zeros is longer than the number
         // saved, so it is replaced through a temporary file, which cannot be made.
         write_raw("sys/KivorBID.nr", "0000041");
         fs::create_directory("sys/KivorBID.nr.tmp");
       },
       "Could not open sys/KivorBID.nr for writing\n\n"},
      {"lock file cannot be created", {"N0XBBS"}, [] { fs::create_directory("sys/KivorBID.lck"); },
       "Could not open sys/KivorBID.lck for writing\n\n"},
      // A lock file that is the file it guards would be deleted as a lock;
      // one that is the run lock would be waited for without end.
      {"ofil named as a lock file", {"-w", "out.lck", "N0XBBS"}, [] {},
       "Could not use out.lck as output: it would be its own lock file\n\n"},
      {"ofil beside the counter file", {"-w", "sys/KivorBID.imp", "N0XBBS"}, [] {},
       "Could not use sys/KivorBID.imp as output: its lock file sys/KivorBID.lck is the run lock\n\n"},
      {"ofil is the counter file", {"-w", "sys/./KivorBID.nr", "N0XBBS"}, [] {},
       "Could not use sys/./KivorBID.nr as output: its lock file sys/./KivorBID.lck is the run lock\n\n"},
      {"export file beside the counter file", {"-r", "sys/KivorBID.exp", "N0XBBS"},
       [] { fs::copy_file("vortash.exp", "sys/KivorBID.exp"); },
       "Could not use sys/KivorBID.exp as input: its lock file sys/KivorBID.lck is the run lock\n\n"},
  };
  const std::string input = "SP L < N9CALL\nS\nb\n/EX\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing sys as a whole clears the directories, links and copies that earlier cases put in
    // place of the counter, its temporary file and its lock. For link.imp remove_all deletes the
    // link and not the export file it points to.
    for (const char* path : {"vortash.tf1", "link.imp", "sys"}) fs::remove_all(path);
    fs::create_directory("sys");
    write_dos("sys/L.dst", "N1CALL\n");
    write_raw("sys/KivorBID.nr", "41");
    write_dos("vortash.exp", input);
    const std::string before = read_raw("vortash.exp");
    // Runs after the standard files are written, since several cases replace the counter or copy
    // or link the export file.
    c.set_up();
    std::error_code ec;
    // The error_code form is needed for the counter that links to itself: its status cannot be
    // determined, and the other form would throw.
    const bool counter_is_file = fs::is_regular_file("sys/KivorBID.nr", ec);
    // Read after set_up, because one case stores 0000041, and that exact text must survive the
    // failed save.
    const std::string counter = counter_is_file ? read_raw("sys/KivorBID.nr") : std::string();
    EXPECT_EQ(1, run(c.args));
    EXPECT_EQ(c.err, take_err());
    EXPECT_EQ(before, read_raw("vortash.exp"));
    EXPECT_FALSE(exists("vortash.imp"));
    EXPECT_FALSE(exists("L95.Mar"));
    if (counter_is_file) {
      EXPECT_EQ(counter, read_raw("sys/KivorBID.nr"));
    }
  }
}

// The work files are removed at the end of the run as files only: a folder
// of that name stays, empty as it is.
TEST_F(MessageLoopTest, WorkFileFoldersStay) {
  std::filesystem::create_directory("vortash.tf1");
  std::filesystem::create_directory("vortash.tf3");
  write_dos("vortash.exp", "");
  ASSERT_EQ(0, run({"N0XBBS"}));
  EXPECT_TRUE(std::filesystem::is_directory("vortash.tf1"));
  EXPECT_TRUE(std::filesystem::is_directory("vortash.tf3"));
}

// A signature file that stands there but cannot be read (here a link that
// leads to itself, for every user) is left out of the copies, and the run
// names it once.
TEST_F(MessageLoopTest, UnreadableSignatureIsNamedOnce) {
  write_dos("sys/L.dst", "N1CALL\n");
  std::filesystem::create_symlink("L.sgn", "sys/L.sgn");
  write_dos("vortash.exp", "SP L < N9CALL\nS\nb\n/EX\nSP L < N8CALL\nT\nc\n/EX\n");
  take_err();
  ASSERT_EQ(0, run({"N0XBBS"}));
  EXPECT_EQ("WARNING: could not read signature file sys/L.sgn: the copies go out without it\n", take_err());
  EXPECT_EQ(2U, send_lines(read_dos("vortash.imp")).size());
}

// A list that asks for confirmations but has no member yet: the sender is
// told that nobody got the message, not that it was processed. A service
// request to the same list gets its ordinary notice.
TEST_F(MessageLoopTest, ConfirmationOfAListWithoutMembersSaysNobodyGotIt) {
  write_dos("sys/NEW.dst", "# NEW - nobody has joined yet\n*CONFIRM\n");
  write_dos("vortash.exp",
            "SP NEW < N9CALL\nFirst news\n\nHello\n/EX\nSP NEW < N8CALL\nSUBSCRIBE\n\n/EX\n");
  take_err();
  ASSERT_EQ(0, run({"N0XBBS"}));
  const std::string out = read_dos("vortash.imp");
  const std::string no_one =
      "Please be advised that the list NEW at N0XBBS has no members:\n"
      "your message was sent to no one.\n\n"
      "The above message was processed this date\n";
  ASSERT_EQ((Lines{"SP N9CALL @ N0XBBS < N0XBBS $R0002-N0XBBS", "SP N8CALL @ N0XBBS < N0XBBS $R0003-N0XBBS"}),
            send_lines(out));
  const std::size_t second = out.find("SP N8CALL");
  EXPECT_NE(std::string::npos, out.substr(0, second).find("Subject: Re: First news\n\n" + no_one)) << out;
  EXPECT_EQ(std::string::npos, out.find("no members", second)) << out;
}

// A list file that exists is a list: one the run may only read is exploded,
// and one it cannot even open ends the run instead of re-addressing its mail.
TEST_F(MessageLoopTest, ListFileThatExistsIsAList) {
  write_dos("sys/L.dst", "N1CALL\n");
  std::filesystem::permissions("sys/L.dst", std::filesystem::perms::owner_read);
  write_dos("vortash.exp", "SP L < N9CALL\nS\nb\n/EX\n");
  ASSERT_EQ(0, run({"N0XBBS"}));
  EXPECT_EQ(Lines{"S N1CALL < N9CALL $R0002-N0XBBS"}, send_lines(read_dos("vortash.imp")));

  // The target is resolved from within sys, so the link points to itself. It exists as a directory
  // entry, yet opening it fails.
  std::filesystem::create_symlink("LOOP.dst", "sys/LOOP.dst");
  write_dos("vortash.exp", "SP LOOP < N9CALL\nS\nb\n/EX\n");
  const std::string before = read_raw("vortash.exp");
  // Drops the error text of the first run so that the next comparison sees only the second.
  take_err();
  EXPECT_EQ(2, run({"N0XBBS"}));
  EXPECT_EQ("Could not open sys/LOOP.dst for reading\n\n", take_err());
  EXPECT_EQ(before, read_raw("vortash.exp"));
  // The output file still holds the record of the first run, so a count of one means the second
  // run added none.
  EXPECT_EQ(1U, send_lines(read_dos("vortash.imp")).size()) << "nothing of the message was written";
  EXPECT_EQ("2", read_raw("sys/KivorBID.nr"));
}

// The reply log is the exception among the run files: failing to open it is reported, but the
// copies go out, the status is 0 and the export file is deleted.
TEST_F(MessageLoopTest, BlockedReplyLogOnlyWarns) {
  std::filesystem::create_directory("sys/Reply-To.log");
  write_dos("sys/L.dst", "N1CALL\n");
  write_dos("vortash.exp", "SP L < N9CALL\nS\nb\n/EX\n");
  ASSERT_EQ(0, run({"N0XBBS"}));
  EXPECT_EQ(Lines{"S N1CALL < N9CALL $R0002-N0XBBS"}, send_lines(read_dos("vortash.imp")));
  EXPECT_EQ("Could not open sys/Reply-To.log to append\n\n", err());
  EXPECT_FALSE(exists("vortash.exp"));
}

TEST_F(MessageLoopTest, SubjectTag) {
  struct Case {
    MessageKind kind;
    const char* subject;
    const char* tag;  // nullptr: none
    const char* text;
  };
  // The tag is the first word after a leading # and any blanks. One blank or tab after it is
  // dropped and the rest kept, so the tab goes and the two blanks stay. A # with no word gives no
  // tag and an empty text. A blank before the #, or a message that is not for a list, leaves the
  // subject as it is apart from its line end.
  const Case cases[] = {
      {KIND_LIST, "#ALLUS Weekly net\n", "ALLUS", "Weekly net"},
      {KIND_LIST, "#ALLUS\n", "ALLUS", ""},
      {KIND_LIST, "#  ALLUS\t  two blanks\n", "ALLUS", "  two blanks"},
      {KIND_LIST, "#\n", nullptr, ""},
      {KIND_LIST, "#   \n", nullptr, ""},
      {KIND_LIST, " #ALLUS x\n", nullptr, " #ALLUS x"},
      {KIND_RESEND, "#ALLUS Weekly net\n", nullptr, "#ALLUS Weekly net"},
  };
  // begin_message is called without start-up, so the names, log suffix and counter path it may
  // need are set by hand.
  RunConfig config;
  config.hname = config.short_hname = "N0XBBS";
  config.log_suffix = ".log";
  config.counter_path = "sys/KivorBID.nr";
  write_dos("sys/L.dst", "N1\n");
  for (const Case& c : cases) {
    MessageContext ctx;
    RunFiles work;
    // L has a list file and NOLIST has none; that alone decides the kind, which is checked below
    // before the tag is judged.
    const std::string send = c.kind == KIND_LIST ? "SP L < N9CALL\n" : "SP NOLIST < N9CALL\n";
    ASSERT_TRUE(begin_message(config, work, send, c.subject, ctx).ok());
    ASSERT_EQ(c.kind, ctx.kind);
    EXPECT_EQ(c.tag != nullptr, ctx.subject_tag.has_value()) << c.subject;
    // EXPECT_EQ does not stop the test, so the tag is tested again before it is read; an empty
    // optional must not be dereferenced.
    if (c.tag != nullptr && ctx.subject_tag) {
      EXPECT_EQ(c.tag, *ctx.subject_tag);
    }
    EXPECT_EQ(c.text, ctx.subject_text) << c.subject;
  }
}

}  // namespace
}  // namespace vortash
