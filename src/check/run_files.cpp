#include "check/run_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "lists/list_file.h"
#include "lists/list_rewrite.h"
#include "message/mid.h"
#include "run/message_loop.h"
#include "run/journal.h"
#include "run/run_lock.h"
#include "support/dos_file.h"
#include "support/format.h"
#include "support/text.h"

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

// True iff the exploder could create a work file at `path`: it removes what
// stands there and creates the file anew, which a directory at the path stops.
bool could_create_anew(const std::string& path) {
  return !is_directory_path(path) && can_create_in(directory_of(path));
}

}  // namespace

bool could_open_creating(const std::string& path, int access_mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    return !S_ISDIR(st.st_mode) && ::access(path.c_str(), access_mode) == 0;
  }
  return errno == ENOENT && can_create_in(directory_of(path));
}

std::string from_run_dir(const std::string& run_dir, const std::string& path) {
  return fs::path(path).is_absolute() ? path : (fs::path(run_dir) / path).string();
}

void RunFailure::add(int problem_status, const std::string& problem_text) {
  if (status == 0) status = problem_status;
  text += problem_text;
}

void RunFailure::add(const RunFailure& other) {
  if (other.failed()) add(other.status, other.text);
}

bool counter_readable(const RunConfig& config) {
  DosFile counter;
  return counter.open(config.counter_path, OpenMode::kRead) || counter.open_error() == ENOENT ||
         counter.open_error() == ENOTDIR;
}

RunFailure check_run_start(const RunConfig& config, const std::string& input) {
  RunFailure found;
  const std::string list_directory = config.list_directory();
  DIR* listing = ::opendir(list_directory.c_str());
  if (listing == nullptr) {
    found.add(1, could_not_open_directory(list_directory));
  } else {
    ::closedir(listing);
  }

  struct stat in {};
  struct stat out {};
  if (::stat(input.c_str(), &in) == 0 && ::stat(config.ofil.c_str(), &out) == 0 &&
      in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
    found.add(1, could_not_use_as_output(config.ofil));
  }
  if (const std::string fault = lock_name_fault(config); !fault.empty()) found.add(1, fault);
  const std::string lock_path = run_lock_path(config.counter_path);
  if (!could_open_creating(lock_path, R_OK | W_OK)) {
    found.add(1, could_not_open_for_writing(lock_path));
  }
  if (!counter_readable(config)) found.add(1, could_not_open_for_reading(config.counter_path));
  DosFile progress;
  const std::string progress_file = progress_path(config.counter_path);
  if (!progress.open(progress_file, OpenMode::kRead) && progress.open_error() != ENOENT &&
      progress.open_error() != ENOTDIR) {
    found.add(1, could_not_open_for_reading(progress_file));
  }
  return found;
}

RunFailure check_message_files(const RunConfig& config, const std::string& run_dir, bool first,
                               bool uses_recipient_file, const std::string& log_name) {
  RunFailure found;
  // The counter is written over its old number in place when that is no
  // longer than the new one, or else through a temporary file beside it,
  // renamed into place.
  if (first) {
    const std::string counter = from_run_dir(run_dir, config.counter_path);
    struct stat st {};
    const bool exists = ::stat(counter.c_str(), &st) == 0;
    // The first save puts the counter a block of MIDs ahead.
    const auto ahead = static_cast<std::uint16_t>(load_counter(counter) + kMidBlock);
    const std::size_t number = format_text("%u", static_cast<unsigned>(ahead)).size();
    const bool in_place = could_open_creating(counter, W_OK) &&
                          (!exists || static_cast<std::size_t>(st.st_size) <= number);
    if (!in_place && !could_open_creating(counter + ".tmp", W_OK)) {
      found.add(1, could_not_open_for_writing(config.counter_path));
    }
  }
  if (!could_create_anew(from_run_dir(run_dir, kMessageWorkFile))) {
    found.add(2, could_not_open_for_writing(kMessageWorkFile));
  }
  if (uses_recipient_file && !could_create_anew(from_run_dir(run_dir, kRecipientWorkFile))) {
    found.add(2, could_not_open_for_writing(kRecipientWorkFile));
  }
  const std::string log_path = config.list_log_path(log_name);
  if (!could_open_creating(from_run_dir(run_dir, log_path), W_OK)) {
    found.add(2, could_not_open_to_append(log_path));
  }
  if (!could_open_creating(from_run_dir(run_dir, config.ofil), W_OK)) {
    found.add(1, could_not_open_to_append(config.ofil));
  }
  return found;
}

RunFailure check_list_file(const RunConfig& config, const std::string& run_dir,
                           const std::string& to_name, ExpectedKind& kind) {
  RunFailure found;
  if (starts_with_nocase(to_name, "kivor")) {
    kind = ExpectedKind::kDirect;
    return found;
  }
  kind = ExpectedKind::kReaddressed;
  if (!is_safe_list_name(config, to_name)) return found;
  // The list is found as the run finds it: without regard to case, and only
  // a file that cannot even be read is a fault.
  const std::string composed = config.list_file_path(to_name);
  std::string path = from_run_dir(run_dir, composed);
  DosFile list;
  if (open_case_blind(list, path, OpenMode::kRead)) {
    kind = ExpectedKind::kList;
    return found;
  }
  const int error = list.open_error();
  if (error != ENOENT && error != ENOTDIR && error != EISDIR) {
    kind = ExpectedKind::kList;
    // The text names the path as the run composes it, with the file's own name.
    const std::string name = fs::path(path).filename().string();
    const std::string shown =
        composed.substr(0, composed.size() - fs::path(composed).filename().string().size()) + name;
    found.add(2, could_not_open_for_reading(shown));
  }
  return found;
}

RunFailure check_list_rewrite(const std::string& run_dir, const std::string& list_path) {
  RunFailure found;
  const std::string copy = list_copy_path(rewrite_target(from_run_dir(run_dir, list_path)));
  if (could_open_creating(copy, W_OK)) return found;
  // The text names the copy as the run composes it, from its own directory.
  std::string shown = copy;
  if (!fs::path(list_path).is_absolute()) {
    const fs::path relative = fs::path(copy).lexically_relative(run_dir);
    if (!relative.empty() && *relative.begin() != "..") shown = relative.string();
  }
  found.add(1, could_not_open_for_writing(shown));
  return found;
}

std::string reply_log_problem(const RunConfig& config, const std::string& run_dir) {
  if (could_open_creating(from_run_dir(run_dir, config.reply_log_path), W_OK)) return {};
  return could_not_open_to_append(config.reply_log_path);
}

}  // namespace vortash::check
