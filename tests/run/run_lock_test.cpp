/*
 * Checks how the run lock's path is derived from the counter file's path, and what happens when
 * the lock is held or its file cannot be made. The fixture gives a test its own temporary
 * directory and captures reports in a temporary stream, so messages are compared word for word.
 * Two RunLock objects in one process play the two runs, and the first must stay in scope while the
 * second tries.
 */
#include "run/run_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/format.h"
#include "testing/streams.h"
#include "testing/temp_dir.h"

namespace vortash {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

TEST(RunLockPathTest, ReplacesTheCounterFilesExtension) {
  const struct {
    const char* counter;
    const char* lock;
  } cases[] = {
      {"sys/KivorBID.nr", "sys/KivorBID.lck"},
      {"/bbs/system/LOG/KivorBID.nr", "/bbs/system/LOG/KivorBID.lck"},
      {"KivorBID.nr", "KivorBID.lck"},
      {"my.dir/KivorBID", "my.dir/KivorBID.lck"},
  };
  // A dot in a directory name is no extension: my.dir/KivorBID gets .lck added and is not cut at
  // "my".
  for (const auto& c : cases) EXPECT_EQ(c.lock, run_lock_path(c.counter)) << c.counter;
}

class RunLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
    path_ = (dir_ / "KivorBID.lck").string();
    err_ = std::tmpfile();
    ASSERT_NE(nullptr, err_);
    set_report_stream(err_);
  }
  void TearDown() override {
    // Detached before it is closed, so that a later report cannot write to a closed stream.
    set_report_stream(nullptr);
    std::fclose(err_);
  }
  std::string reported() { return testing::take_stream_text(err_); }

  testing::TempDir temp_{"vortash-lock"};
  fs::path dir_;
  std::string path_;
  std::FILE* err_ = nullptr;
};

TEST_F(RunLockTest, SecondRunWaitsThenGivesUp) {
  {
    RunLock first;
    ASSERT_TRUE(first.acquire(path_, milliseconds(0)).ok());
    EXPECT_FALSE(first.waited());
    EXPECT_EQ("", reported());

    RunLock second;
    // first still holds the lock, so the 150 ms run out.
    const Outcome waited = second.acquire(path_, milliseconds(150));
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(1, waited.exit_status());
    EXPECT_TRUE(second.waited());
    EXPECT_EQ("Waiting for the run lock " + path_ + ", held by a run or by vortash-check edit\n"
              "Could not lock " + path_ + "\n\n",
              reported());
  }
  // The lock went with the run that held it; the file stays.
  RunLock third;
  EXPECT_TRUE(third.acquire(path_, milliseconds(0)).ok());
  EXPECT_FALSE(third.waited());
  EXPECT_TRUE(fs::exists(path_));
}

TEST_F(RunLockTest, LockFileThatCannotBeCreatedEndsTheRun) {
  // LOG is not created in the temporary directory, so the lock file cannot be opened.
  const std::string missing = (dir_ / "LOG" / "KivorBID.lck").string();
  RunLock lock;
  const Outcome outcome = lock.acquire(missing);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(1, outcome.exit_status());
  EXPECT_EQ("Could not open " + missing + " for writing\n\n", reported());
}

}  // namespace
}  // namespace vortash
