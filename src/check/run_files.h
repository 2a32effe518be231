// What a real run of the exploder checks of its files, judged by the preview
// on the real paths without opening anything for writing: the checks before
// the first message, and the files each processed message opens. The private
// runs of the preview work on copies and on work files of their own, so these
// failures would never show there. Each failure carries the exploder's own
// text and exit status.
#pragma once

#include <string>

#include "run/run_config.h"

namespace vortash::check {

struct RunFailure {
  int status = 0;    // the exploder's exit status; 0 when the run goes on
  std::string text;  // what the exploder writes to its error stream
  bool failed() const { return status != 0; }
};

// The checks of a run before its first message, in the exploder's order: the
// list directory (ddir, in server mode ddir followed by "FWD") must be a
// directory it can read; ofil must not be the same file as `input`, the
// export file it reads; the run lock file beside the counter file must open
// for reading and writing, created when missing; a counter file that exists
// must be readable, as must a progress file; no lock file may be the file it
// guards or the run lock. Relative paths are taken from the current directory.
RunFailure check_run_start(const RunConfig& config, const std::string& input);

// The files a processed message opens, in the exploder's order: before the
// first message (`first`) the counter file is saved, which must succeed; then
// the message work file (and, for a direct or re-addressed message, the
// recipient work file) in the current directory, the list log of `log_name`
// and ofil. Relative paths are taken from `run_dir`, the directory the run
// would run in; the texts give them as the exploder composes them.
RunFailure check_message_files(const RunConfig& config, const std::string& run_dir, bool first,
                               bool uses_recipient_file, const std::string& log_name);

}  // namespace vortash::check
