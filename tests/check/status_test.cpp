// vortash-check status: the lock files and the progress record of a BBS
// directory, as the next run will find them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "check/command_line.h"
#include "run/run.h"
#include "support/stop_request.h"
#include "testing/bbs_dir.h"
#include "testing/streams.h"

namespace vortash {
namespace {

namespace fs = std::filesystem;

class StatusTest : public testing::BbsDir {
 protected:
  void SetUp() override {
    BbsDir::SetUp();
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    write_dos("sys/NET.dst", "N1CALL\nN2CALL@BBS2\n");
    write_dos("sys/OTHER.dst", "N6CALL\n");
    write_raw("sys/KivorBID.nr", "41");
  }
  void TearDown() override {
    std::fclose(out_);
    std::fclose(err_);
    BbsDir::TearDown();
  }
  int status(std::vector<std::string> args) {
    args.insert(args.begin(), {"vortash-check", "status"});
    const int result = check::run_check(args, out_, err_);
    out = vortash::testing::take_stream_text(out_);
    err = vortash::testing::take_stream_text(err_);
    return result;
  }

  std::FILE* out_json() { return out_; }

  std::string out;
  std::string err;

 private:
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

TEST_F(StatusTest, NothingPendingAfterACompleteRun) {
  write_dos("vortash.exp", "SP NET @ N0XBBS < N9CALL\nOne\n\nText\n/EX\n");
  ASSERT_EQ(0, run({"-t-", "N0XBBS"}));
  EXPECT_EQ(0, status({"-t-", "N0XBBS"}));
  EXPECT_EQ(
      "run lock sys/KivorBID.lck: free\n"
      "export file's lock vortash.lck: none\n"
      "progress sys/KivorBID.pos: none\n",
      out);
  EXPECT_EQ("", err);
}

// A run that stopped at a fault, and the stale lock of a killed one: both
// wait for the next run, which says so, and the status names them.
TEST_F(StatusTest, InterruptedRunAndStaleLock) {
  const std::string first = "SP NET @ N0XBBS < N9CALL\nOne\n\nText\n/EX\n";
  write_dos("vortash.exp", first + "SP OTHER @ N0XBBS < N9CALL\nTwo\n\nText\n/EX\n");
  fs::create_directory("OTHER.log");
  fs::create_directory("out");
  ASSERT_EQ(2, run({"-t-", "-w", "out/vortash.imp", "N0XBBS"}));
  write_raw("out/vortash.lck", "999999999\r\n");
  EXPECT_EQ(1, status({"-t-", "-w", "out/vortash.imp", "N0XBBS"}));
  const std::size_t offset = first.size() + 5;  // each of its five lines gains a CR
  EXPECT_EQ(
      "run lock sys/KivorBID.lck: free\n"
      "export file's lock vortash.lck: none\n"
      "output file's lock out/vortash.lck: stale: left by process 999999999, which is gone; the next "
      "run removes it\n"
      "progress sys/KivorBID.pos: an earlier run stopped at record 2 (offset " +
          std::to_string(offset) +
          ") of vortash.exp, which it had begun and does again with the same MIDs; the next run goes "
          "on there\n",
      out);

  // An export file kept whole under -s, and a record appended to it since.
  fs::remove("OTHER.log");
  fs::remove("out/vortash.lck");
  ASSERT_EQ(0, run({"-t-", "-s", "-w", "out/vortash.imp", "N0XBBS"}));
  const std::string all = read_raw("vortash.exp");
  EXPECT_EQ(0, status({"-t-", "-s", "-w", "out/vortash.imp", "N0XBBS"}));
  EXPECT_NE(std::string::npos,
            out.find("progress sys/KivorBID.pos: every record of vortash.exp up to offset " +
                     std::to_string(all.size()) + " is done\n"))
      << out;
  write_raw("vortash.exp", all + "SP NET @ N0XBBS < N9CALL\r\nThree\r\n/EX\r\n");
  EXPECT_EQ(1, status({"-t-", "-w", "out/vortash.imp", "N0XBBS"}));
  EXPECT_NE(std::string::npos, out.find("is done; 38 bytes appended since then wait for the next run\n")) << out;
  EXPECT_EQ(1, status({"-t-", "N0XBBS"}));
  EXPECT_EQ(1, check::run_check({"vortash-check", "--json", "status", "-t-", "N0XBBS"}, out_json(), nullptr));
  out = vortash::testing::take_stream_text(out_json());
  EXPECT_NE(std::string::npos, out.find("\"state\": \"done\", \"record\": 3")) << out;
}

// A run killed between deleting the export file and removing its lock
// leaves the lock alone: the BBS writes no export file while it stands, so
// no run for an export comes. The status says so, and a run started without
// an export file removes it.
TEST_F(StatusTest, StaleExportLockWithoutExport) {
  write_raw("vortash.lck", "999999999\r\n");
  EXPECT_EQ(1, status({"-t-", "N0XBBS"}));
  EXPECT_EQ(
      "run lock sys/KivorBID.lck: free\n"
      "export file's lock vortash.lck: stale: left by process 999999999, which is gone, with no export "
      "file beside it; the BBS holds every list message back until a run started without an export "
      "file removes it\n"
      "progress sys/KivorBID.pos: none\n",
      out);
  fs::permissions("vortash.lck", fs::perms::owner_read);
  EXPECT_EQ(0, run({"-t-", "N0XBBS"}));
  EXPECT_FALSE(fs::exists("vortash.lck"));
  EXPECT_EQ(0, status({"-t-", "N0XBBS"}));
  EXPECT_NE(std::string::npos, out.find("export file's lock vortash.lck: none\n")) << out;
  // With nothing to remove, a missing export file is still a fault; and a
  // lock the BBS holds (it names no process) is left to it.
  EXPECT_EQ(1, run({"-t-", "N0XBBS"}));
  write_raw("vortash.lck", "");
  EXPECT_EQ(1, run({"-t-", "N0XBBS"}));
  EXPECT_TRUE(fs::exists("vortash.lck"));
}

// A run lock file the next run cannot open for writing (here a folder in
// its place, as a read-only file system refuses it for every user) is no
// free lock: that run ends at once, and the status says so.
TEST_F(StatusTest, RunLockTheNextRunCannotOpen) {
  fs::create_directory("sys/KivorBID.lck");
  EXPECT_EQ(1, status({"-t-", "N0XBBS"}));
  EXPECT_EQ(
      "run lock sys/KivorBID.lck: cannot be opened for writing (a read-only file system, or no right "
      "to write there): the next run ends at once with status 1\n"
      "export file's lock vortash.lck: none\n"
      "progress sys/KivorBID.pos: none\n",
      out);
  EXPECT_EQ(1, check::run_check({"vortash-check", "--json", "status", "-t-", "N0XBBS"}, out_json(), nullptr));
  out = vortash::testing::take_stream_text(out_json());
  EXPECT_NE(std::string::npos, out.find("\"held\": false, \"usable\": false}")) << out;
  write_dos("vortash.exp", "SP NET @ N0XBBS < N9CALL\nOne\n\nText\n/EX\n");
  EXPECT_EQ(1, run({"-t-", "N0XBBS"}));
}

// Asks the run to stop once it has written its last record.
class StopAfterLastRecord : public RunObserver {
 public:
  void message_started(const MessageEvent&) override {}
  void record_written(const RecordEvent&) override { request_stop(15); }
};

// A run stopped after its last record leaves a point one past it: status and
// preview name the last record, not one the file does not have.
TEST_F(StatusTest, RunStoppedAfterItsLastRecord) {
  write_dos("vortash.exp", "SP NET @ N0XBBS < N9CALL\nOne\n\nText\n/EX\n");
  StopAfterLastRecord observer;
  ASSERT_EQ(143, run_vortash({"vortash", "-t-", "N0XBBS"}, &observer));
  request_stop(0);
  const std::string size = std::to_string(read_raw("vortash.exp").size());
  EXPECT_EQ(1, status({"-t-", "N0XBBS"}));
  EXPECT_NE(std::string::npos,
            out.find("progress sys/KivorBID.pos: an earlier run stopped after record 1, the last of vortash.exp "
                     "(offset " + size + "); the next run goes on there\n"))
      << out;
  EXPECT_EQ(0, check::run_check({"vortash-check", "preview", "vortash.exp", "-t-", "N0XBBS"}, out_json(), nullptr));
  out = vortash::testing::take_stream_text(out_json());
  EXPECT_NE(std::string::npos,
            out.find("an earlier run stopped after record 1, its last (offset " + size +
                     "): the next run goes on there, with no records left\n"))
      << out;
}

TEST_F(StatusTest, ArgumentsVortashDoesNotStartWith) {
  EXPECT_EQ(2, status({"-d"}));
  EXPECT_NE(std::string::npos,
            err.find("vortash-check: status: vortash does not start with these arguments\n"));
}

}  // namespace
}  // namespace vortash
