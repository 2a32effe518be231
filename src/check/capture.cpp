/*
 * Loads the exploder's configuration for a checking tool while its messages are held in a
 * temporary file, and refuses server mode. load_standard_config redirects the report stream
 * through a ReportCapture and copies the text out before the redirection ends. TempDirectory
 * stands apart and ties a scratch directory to an object's lifetime.
 */
#include "check/capture.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "run/startup.h"
#include "support/format.h"

namespace vortash::check {

namespace fs = std::filesystem;

// Without a temporary file the stream is left as it was and text() gives an empty string.
ReportCapture::ReportCapture(std::FILE* restore_to) : restore_to_(restore_to), file_(std::tmpfile()) {
  if (file_ != nullptr) set_report_stream(file_);
}

ReportCapture::~ReportCapture() {
  set_report_stream(restore_to_);
  if (file_ != nullptr) std::fclose(file_);
}

std::string ReportCapture::text() {
  std::string result;
  if (file_ == nullptr) return result;
  std::fflush(file_);
  std::rewind(file_);
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) result.append(chunk, n);
  // Back to the end, so that later reports follow the text already read.
  std::fseek(file_, 0, SEEK_END);
  return result;
}

TempDirectory::~TempDirectory() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

bool TempDirectory::create(const std::string& prefix) {
  std::error_code ec;
  std::string templ = (fs::temp_directory_path(ec) / (prefix + "XXXXXX")).string();
  if (ec || mkdtemp(templ.data()) == nullptr) return false;
  // Set only on success, so the destructor removes nothing but a directory made here.
  path_ = templ;
  return true;
}

bool load_standard_config(const std::vector<std::string>& vortash_args, std::FILE* report_to,
                          const char* who, RunConfig& config, std::string& banner, std::string& error) {
  std::vector<std::string> args = {"vortash"};
  args.insert(args.end(), vortash_args.begin(), vortash_args.end());
  Outcome started = Outcome::proceed();
  {
    // The capture must end before report(banner) below, which would otherwise go into the
    // temporary file.
    ReportCapture capture(report_to);
    started = load_run_config(args, std::getenv("VTX"), config);
    banner = capture.text();
  }
  if (!started.ok()) {
    // The exploder's own usage text says what is wrong with the arguments.
    report(banner);
    error = "vortash does not start with these arguments";
    return false;
  }
  if (config.server_mode) {
    error = format_text("VTX chooses server mode; %s takes the arguments of standard mode", who);
    return false;
  }
  return true;
}

}  // namespace vortash::check
