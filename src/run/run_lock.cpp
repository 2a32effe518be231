/*
 * Polls a non-blocking flock until it succeeds, a stop is requested or the patience runs out; the
 * lock then lasts as long as the RunLock's descriptor.
 */
#include "run/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "message/run_config.h"
#include "support/format.h"
#include "support/import_lock.h"
#include "support/stop_request.h"

namespace vortash {

namespace {
// How often a waiting run tries the lock again.
constexpr std::chrono::milliseconds kRetryInterval(50);
}  // namespace

std::string run_lock_path(std::string_view counter_path) {
  // Named as the BBS names its lock files, like the import lock beside ofil.
  return import_lock_path(counter_path);
}

bool run_lock_held(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Only EWOULDBLOCK counts as held; any other flock failure reads as free.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

RunLock::~RunLock() {
  if (fd_ >= 0) ::close(fd_);
}

Outcome RunLock::acquire(const std::string& path, std::chrono::milliseconds patience) {
  // O_CLOEXEC matters: a flock belongs to the open file, so a program started with this descriptor
  // could keep it locked after the run.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    report(could_not_open_for_writing(path));
    return Outcome::end_run(1);
  }
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Tried before the deadline check, so even zero patience gets one attempt.
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return Outcome::proceed();
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (!waited_) {
      report(format_text("Waiting for the run lock %s, held by a run or by vortash-check edit\n", path.c_str()));
      waited_ = true;
    }
    // Checked every round, so a stop request needn't wait out the patience.
    VORTASH_TRY(stop_if_requested());
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kRetryInterval);
  }
  report(format_text("Could not lock %s\n\n", path.c_str()));
  return Outcome::end_run(1);
}

}  // namespace vortash
