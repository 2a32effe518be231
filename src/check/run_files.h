// What a real run of the exploder checks of its files, judged by the preview
// on the real paths without opening anything for writing: the checks before
// the first message, and the files each processed message opens. The private
// runs of the preview work on copies and on work files of their own, so these
// failures would never show there. Each failure carries the exploder's own
// text and exit status.
#pragma once

#include <string>

#include "message/run_config.h"

namespace vortash::check {

struct RunFailure {
  int status = 0;    // the exploder's exit status; 0 when the run goes on
  std::string text;  // what the exploder writes to its error stream
  bool failed() const { return status != 0; }

  // Adds a problem: its text is kept after those found before, and the
  // status of the first problem stands, since the run stops there.
  void add(int problem_status, const std::string& problem_text);
  // Adds every problem of `other`.
  void add(const RunFailure& other);
};

// `path`, a path of the real run, as seen from another current directory
// (such as the preview's private one): taken from `run_dir`, the directory
// the run would run in, unless it is absolute.
std::string from_run_dir(const std::string& run_dir, const std::string& path);

// True iff the exploder could open `path` with `access_mode` (W_OK, or
// R_OK | W_OK), creating the file when nothing stands there. A read-only
// file system refuses it, whoever asks.
bool could_open_creating(const std::string& path, int access_mode);

// The checks of a run before its first message, in the exploder's order: the
// list directory (ddir, in server mode ddir followed by "FWD") must be a
// directory it can read; ofil must not be the same file as `input`, the
// export file it reads; the run lock file beside the counter file must open
// for reading and writing, created when missing; a counter file that exists
// must be readable, as must a progress file; no lock file may be the file it
// guards or the run lock. Every problem found is given, not only the first
// (at which the run stops). Relative paths are taken from the current
// directory.
RunFailure check_run_start(const RunConfig& config, const std::string& input);

// True iff the counter file is one the run can read: missing, or readable.
bool counter_readable(const RunConfig& config);

// The files a processed message opens, in the exploder's order: before the
// first message (`first`) the counter file is saved, which must succeed; then
// the message work file (and, for a direct or re-addressed message, the
// recipient work file) in the current directory, the list log of `log_name`
// and ofil. Every problem found is given, not only the first. Relative paths
// are taken from `run_dir`, the directory the run would run in; the texts
// give them as the exploder composes them.
RunFailure check_message_files(const RunConfig& config, const std::string& run_dir, bool first,
                               bool uses_recipient_file, const std::string& log_name);

// How the real run would take the list of a message to `to_name`, judged on
// the real list directory (relative paths from `run_dir`). A list file that
// stands there but cannot be read ends the run at the message ("Could not
// open PATH for reading", status 2); `kind` tells what the message would be.
enum class ExpectedKind { kDirect, kList, kReaddressed };
RunFailure check_list_file(const RunConfig& config, const std::string& run_dir,
                           const std::string& to_name, ExpectedKind& kind);

// What the real run meets when a list service rewrites the list file at
// `list_path` (as the run composes it; relative paths from `run_dir`): the
// list copy file beside the rewrite target (the file a link leads to) must
// open for writing, created when missing, which a folder the run's user may
// not write, or a folder standing at the copy's path, stops ("Could not open
// COPY for writing", status 1). The list file itself need not be writable:
// the copy is renamed over it.
RunFailure check_list_rewrite(const std::string& run_dir, const std::string& list_path);

// The text the real run writes, once, when it cannot open Reply-To.log to
// append; empty when it can. The run goes on either way.
std::string reply_log_problem(const RunConfig& config, const std::string& run_dir);

}  // namespace vortash::check
