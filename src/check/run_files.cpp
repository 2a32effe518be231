#include "check/run_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "support/dos_file.h"
#include "support/format.h"

namespace vortash::check {

namespace {

namespace fs = std::filesystem;

bool is_directory_path(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory a file of `path` is created in.
std::string directory_of(const std::string& path) {
  const std::string parent = fs::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

bool can_create_in(const std::string& dir) {
  return is_directory_path(dir) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// True iff the exploder could open `path` to append to it, creating it when missing.
bool could_append(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    return !S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK) == 0;
  }
  return errno == ENOENT && can_create_in(directory_of(path));
}

// True iff the exploder could create a work file at `path`: it removes what
// stands there and creates the file anew, which a directory at the path stops.
bool could_create_anew(const std::string& path) {
  return !is_directory_path(path) && can_create_in(directory_of(path));
}

std::string from(const std::string& run_dir, const std::string& path) {
  return fs::path(path).is_absolute() ? path : (fs::path(run_dir) / path).string();
}

RunFailure failure(int status, std::string text) { return RunFailure{status, std::move(text)}; }

}  // namespace

RunFailure check_run_start(const RunConfig& config, const std::string& input) {
  const std::string list_directory = config.ddir + (config.server_mode ? "FWD" : "");
  std::error_code ec;
  fs::directory_iterator listing(list_directory, ec);
  if (ec) return failure(1, format_text("Could not open directory %s\n\n", list_directory.c_str()));

  if (fs::equivalent(config.ofil, input, ec) && !ec) {
    return failure(1, format_text("Could not use %s as output: it is the input file\n\n",
                                  config.ofil.c_str()));
  }
  DosFile counter;
  if (fs::exists(config.counter_path, ec) && !counter.open(config.counter_path, OpenMode::kRead)) {
    return failure(1, could_not_open_for_reading(config.counter_path));
  }
  return {};
}

RunFailure check_message_files(const RunConfig& config, const std::string& run_dir,
                               bool uses_recipient_file, const std::string& log_name) {
  if (!could_create_anew(from(run_dir, kMessageWorkFile))) {
    return failure(2, could_not_open_for_writing(kMessageWorkFile));
  }
  if (uses_recipient_file && !could_create_anew(from(run_dir, kRecipientWorkFile))) {
    return failure(2, could_not_open_for_writing(kRecipientWorkFile));
  }
  const std::string log_path = config.list_log_path(log_name);
  if (!could_append(from(run_dir, log_path))) {
    return failure(2, could_not_open_to_append(log_path));
  }
  if (!could_append(from(run_dir, config.ofil))) {
    return failure(1, could_not_open_to_append(config.ofil));
  }
  return {};
}

}  // namespace vortash::check
