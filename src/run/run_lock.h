// One run at a time in a BBS directory.
//
// Two runs at once would load the same counter and give out the same MIDs,
// which the BBS then throws away as duplicates. A run therefore holds an
// exclusive lock on the lock file beside the counter file for its whole
// length (KivorBID.lck beside KivorBID.nr, named as the BBS names its own lock
// files). The file is created when missing and never deleted; the lock itself
// goes with the process, whatever way the run ends.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "support/outcome.h"

namespace vortash {

// How long a run waits for another run to finish before it gives up.
inline constexpr std::chrono::milliseconds kRunLockPatience = std::chrono::minutes(10);

// The path of the lock file: `counter_path` with its extension replaced by
// ".lck" (or ".lck" added when its file name has none).
std::string run_lock_path(std::string_view counter_path);

// True iff a run holds the lock on `path` now. It tries the lock without
// waiting and, when it gets it, gives it back at once; a file that cannot be
// opened for reading is held by no run.
bool run_lock_held(const std::string& path);

class RunLock {
 public:
  RunLock() = default;
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock on `path`, creating the file when missing. While another
  // run or vortash-check edit holds it, writes "Waiting for the run lock
  // <path>, held by a run or by vortash-check edit" once to the error stream
  // and waits, at most `patience`. Fails with status 1:
  // "Could not open <path> for writing" when the file cannot be created,
  // "Could not lock <path>" when the wait ran out.
  Outcome acquire(const std::string& path, std::chrono::milliseconds patience = kRunLockPatience);

  // True iff acquire had to wait for another run.
  bool waited() const { return waited_; }

 private:
  int fd_ = -1;
  bool waited_ = false;
};

}  // namespace vortash
