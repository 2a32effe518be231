// A throw-away BBS directory for in-process tests: a fresh temporary current
// directory with sys/, a fixed clock and TZ, and the error stream captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace vortash::testing {

// 1995-03-14 15:02:00 UTC, a Tuesday.
std::time_t fixed_time();

class BbsDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes `text` to `path` as a DOS text file (every LF as CR LF).
  static void write_dos(const std::string& path, const std::string& text);
  // Writes `bytes` to `path` unchanged.
  static void write_raw(const std::string& path, const std::string& bytes);
  // Returns the file's bytes, or "<missing>" when it does not exist.
  static std::string read_raw(const std::string& path);
  // Returns the file's text with every CR dropped, or "<missing>".
  static std::string read_dos(const std::string& path);
  static bool exists(const std::string& path);

  // Runs the whole program in process: args[0] is taken as "vortash".
  int run(std::vector<std::string> args);
  // What the runs so far wrote to the error stream, short banners left out.
  std::string err();
  // The same, and forgets it: the next call sees only what later runs write.
  std::string take_err();

  std::string dir_;

 private:
  static std::string without_banners(std::string text);

  std::string old_cwd_;
  std::FILE* err_ = nullptr;
};

}  // namespace vortash::testing
