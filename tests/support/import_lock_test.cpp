// The BBS's import lock around each record's output: its path, the wait while
// the BBS holds it, the failure after the wait, and whole runs against it.
#include "support/import_lock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "testing/bbs_dir.h"
#include "testing/records.h"

namespace vortash {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(ImportLockPathTest, ExtensionOfTheFileNameBecomesLck) {
  const struct {
    const char* ofil;
    const char* lock;
  } cases[] = {
      {"mail.in", "mail.lck"},
      {"vortash.imp", "vortash.lck"},
      {"VORTASH.IMP", "VORTASH.lck"},
      {"/var/ax25/fbb/mail/mail.in", "/var/ax25/fbb/mail/mail.lck"},
      {"a.b.c", "a.b.lck"},
      {"out", "out.lck"},
      {"dir.x/out", "dir.x/out.lck"},
      {"mail/", "mail/.lck"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lock, import_lock_path(c.ofil)) << c.ofil;
}

// A wait on a clock of its own: each pause moves it on, and `on_pause` may
// play the BBS.
class ImportLockTest : public testing::BbsDir {
 protected:
  void SetUp() override {
    BbsDir::SetUp();
    set_lock_wait({[this] { return now_; },
                   [this](milliseconds pause) {
                     now_ += pause;
                     ++pauses_;
                     if (on_pause_) on_pause_();
                   }});
  }
  void TearDown() override {
    set_lock_wait({});
    BbsDir::TearDown();
  }

  steady_clock::time_point now_{};
  int pauses_ = 0;
  std::function<void()> on_pause_;
};

TEST_F(ImportLockTest, HeldFromAcquireToRelease) {
  {
    ImportLock lock;
    ASSERT_TRUE(lock.acquire("vortash.imp").ok());
    EXPECT_TRUE(lock.held());
    // It names this process and this boot, so that a later run can tell
    // when it was left behind.
    EXPECT_EQ(std::to_string(::getpid()) + " " + current_boot_id() + "\r\n", read_raw("vortash.lck"));
    lock.release();
    EXPECT_FALSE(exists("vortash.lck"));
    ASSERT_TRUE(lock.acquire("vortash.imp").ok());
  }
  // A hold ends when its ImportLock goes away.
  EXPECT_FALSE(exists("vortash.lck"));
  EXPECT_EQ(0, pauses_);
  EXPECT_EQ("", err());
}

TEST_F(ImportLockTest, WaitsWhileTheBbsHoldsTheLock) {
  write_raw("mail.lck", "");
  on_pause_ = [this] {
    if (pauses_ == 3) std::filesystem::remove("mail.lck");
  };
  ImportLock lock;
  ASSERT_TRUE(lock.acquire("mail.in").ok());
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(3, pauses_);
  EXPECT_EQ(milliseconds(1500), now_ - steady_clock::time_point{});
}

TEST_F(ImportLockTest, GivesUpAfterTenMinutesAndLeavesTheBbsLockAlone) {
  write_raw("mail.lck", "held by the BBS");
  ImportLock lock;
  const Outcome outcome = lock.acquire("mail.in");
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(1, outcome.exit_status());
  EXPECT_FALSE(lock.held());
  EXPECT_EQ("Waiting for the lock mail.lck to go\nCould not lock mail.lck\n\n", err());
  EXPECT_EQ(std::chrono::minutes(10), now_ - steady_clock::time_point{});
  lock.release();
  EXPECT_EQ("held by the BBS", read_raw("mail.lck"));
}

// A lock that names a process that is gone was left by a run that was killed:
// it is taken over at once. One that names a live process, or none (the
// BBS's), is waited for.
TEST_F(ImportLockTest, StaleLockOfAGoneProcessIsTakenOverAtOnce) {
  write_raw("mail.lck", "999999999\r\n");
  ImportLock lock;
  ASSERT_TRUE(lock.acquire("mail.in").ok());
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(0, pauses_);
  EXPECT_EQ("Removed stale lock mail.lck of process 999999999\n", err());
  EXPECT_EQ(std::to_string(::getpid()) + " " + current_boot_id() + "\r\n", read_raw("mail.lck"));

  lock.release();
  const std::string live = std::to_string(::getppid()) + "\r\n";
  write_raw("mail.lck", live);
  on_pause_ = [this] {
    if (pauses_ == 2) std::filesystem::remove("mail.lck");
  };
  ASSERT_TRUE(lock.acquire("mail.in").ok());
  EXPECT_EQ(2, pauses_) << "a lock of a live process is waited for";
}

// After a power cut a lock of the program's may name a process id that a
// live process has again, or hold zeros where its text was: it is stale at
// once either way, while a live process of this boot is waited for.
TEST_F(ImportLockTest, LockLeftByAPowerCutIsTakenOverAtOnce) {
  namespace fs = std::filesystem;
  const std::string live = std::to_string(::getppid());
  const struct {
    std::string text;
    bool stale;
  } cases[] = {
      {live + " an-earlier-boot\r\n", true},
      {std::string(12, '\0'), true},
      {live + " " + current_boot_id() + "\r\n", false},
  };
  for (const auto& c : cases) {
    pauses_ = 0;
    write_raw("mail.lck", c.text);
    fs::permissions("mail.lck", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    on_pause_ = [] { fs::remove("mail.lck"); };
    ImportLock lock;
    ASSERT_TRUE(lock.acquire("mail.in").ok());
    EXPECT_EQ(c.stale ? 0 : 1, pauses_) << c.text;
  }
}

// A run killed between making its lock and writing its id into it leaves an
// empty lock that is read-only, as the program makes its locks (the BBS's
// are writable): it is as stale as one whose process is gone.
TEST_F(ImportLockTest, EmptyReadOnlyLockOfAKilledRunIsTakenOverAtOnce) {
  write_raw("mail.lck", "");
  namespace fs = std::filesystem;
  fs::permissions("mail.lck", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ImportLock lock;
  ASSERT_TRUE(lock.acquire("mail.in").ok());
  EXPECT_EQ(0, pauses_);
  EXPECT_EQ("Removed stale lock mail.lck left empty by a run that was killed\n", err());
  lock.release();
  EXPECT_FALSE(exists("mail.lck"));
}

// The export file and ofil may share a lock file: a second hold of a lock
// this process has neither waits nor takes it for a stale one.
TEST_F(ImportLockTest, SecondHoldOfTheSameLockFile) {
  ImportLock exported;
  ImportLock imported;
  ASSERT_TRUE(exported.acquire("vortash.exp").ok());
  ASSERT_TRUE(imported.acquire("vortash.imp").ok());
  EXPECT_EQ(0, pauses_);
  EXPECT_EQ("", err());
  imported.release();
  EXPECT_TRUE(exists("vortash.lck")) << "the other hold still stands";
  exported.release();
  EXPECT_FALSE(exists("vortash.lck"));
}

TEST_F(ImportLockTest, FolderWithoutRoomForTheLockGoesOnUnlocked) {
  ImportLock lock;
  ASSERT_TRUE(lock.acquire("missing/mail.in").ok());
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(0, pauses_);
  EXPECT_EQ("", err());
}

// A whole run: the first record's output waits for the BBS, then goes out in full.
TEST_F(ImportLockTest, RunWaitsForTheBbsBeforeWritingARecord) {
  write_dos("sys/L.dst", "N1CALL\nN2CALL\n");
  write_dos("vortash.exp", "SP L < N9CALL\nS\nbody\n/EX\nSP L < N8CALL\nS2\nb2\n/EX\n");
  write_raw("vortash.lck", "");
  bool output_before_lock_freed = false;
  on_pause_ = [&] {
    output_before_lock_freed = exists("vortash.imp");
    std::filesystem::remove("vortash.lck");
  };
  ASSERT_EQ(0, run({"N0XBBS"}));
  EXPECT_EQ(1, pauses_);
  EXPECT_FALSE(output_before_lock_freed);
  EXPECT_EQ(4u, testing::send_lines(read_dos("vortash.imp")).size());
  EXPECT_FALSE(exists("vortash.lck"));
  EXPECT_EQ("", err());
}

// A lock that never goes ends the run before anything of the record reaches
// ofil; the export file stays for the next run.
TEST_F(ImportLockTest, RunEndsWhenTheLockNeverGoes) {
  write_dos("sys/L.dst", "N1CALL\n");
  write_dos("vortash.exp", "SP L < N9CALL\nS\nbody\n/EX\n");
  write_raw("vortash.lck", "");
  EXPECT_EQ(1, run({"N0XBBS"}));
  EXPECT_EQ("Waiting for the lock vortash.lck to go\nCould not lock vortash.lck\n\n", err());
  EXPECT_FALSE(exists("vortash.imp"));
  EXPECT_TRUE(exists("vortash.exp"));
  EXPECT_TRUE(exists("vortash.lck"));
}

}  // namespace
}  // namespace vortash
