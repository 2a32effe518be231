// What the check's commands share when they run the exploder's own code in
// process: catching the texts the exploder reports, a temporary directory
// that is removed however the command ends, and reading the exploder's
// arguments into the settings of a standard-mode run. Each restores what it
// changed: the report stream, the file system.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "message/run_config.h"

namespace vortash::check {

// Collects what the exploder reports while it lives: the report stream goes
// to a temporary file, and back to `restore_to` at the end. When no
// temporary file can be made, the texts go where they went before and
// text() is empty.
class ReportCapture {
 public:
  explicit ReportCapture(std::FILE* restore_to);
  ~ReportCapture();
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  bool ok() const { return file_ != nullptr; }

  // Everything reported since the capture began.
  std::string text();

 private:
  std::FILE* restore_to_;
  std::FILE* file_;
};

// A fresh directory in the system's temporary directory, its name beginning
// with `prefix`; it is removed, with all it holds, when this ends.
class TempDirectory {
 public:
  TempDirectory() = default;
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  // Creates the directory; false when it cannot be made.
  bool create(const std::string& prefix);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Reads the exploder's arguments `vortash_args` (options and hname, without
// the program's path) and VTX exactly as vortash reads them. The banner the
// exploder writes is caught in `banner`; `report_to` is where its texts go
// afterwards. Returns false, with `error` set, when vortash does not start
// with these arguments (the banner and usage text are then reported) or when
// VTX chooses server mode, which `who` (the command, as the text names it)
// does not take.
bool load_standard_config(const std::vector<std::string>& vortash_args, std::FILE* report_to,
                          const char* who, RunConfig& config, std::string& banner, std::string& error);

}  // namespace vortash::check
