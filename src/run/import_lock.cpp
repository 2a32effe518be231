/*
 * Guards ofil with a lock file beside it: acquire creates the file, retrying until a deadline, and
 * release removes it. path_ is set only once the file has been created, so release does nothing
 * after an acquire that got no lock.
 */
#include "run/import_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "support/format.h"

namespace vortash {

namespace {
LockWait& test_wait() {
  static LockWait wait;
  return wait;
}

std::chrono::steady_clock::time_point wait_now() {
  if (test_wait().now) return test_wait().now();
  return std::chrono::steady_clock::now();
}

void wait_pause(std::chrono::milliseconds pause) {
  if (test_wait().pause) return test_wait().pause(pause);
  std::this_thread::sleep_for(pause);
}
}  // namespace

void set_lock_wait(LockWait wait) { test_wait() = std::move(wait); }

std::string import_lock_path(std::string_view ofil) {
  const std::size_t name_start = ofil.find_last_of('/') + 1;  // 0 when there is no '/'
  const std::size_t dot = ofil.rfind('.');
  // A dot in a directory name does not count: mail.d/in gives mail.d/in.lck, while mail/mail.in
  // gives mail/mail.lck.
  if (dot != std::string_view::npos && dot >= name_start) ofil = ofil.substr(0, dot);
  return std::string(ofil) + ".lck";
}

Outcome ImportLock::acquire(const std::string& ofil) {
  // A lock this object still held on the same path would make the open below fail with EEXIST
  // until the deadline.
  release();
  const std::string path = import_lock_path(ofil);
  const auto deadline = wait_now() + kImportLockWaitLimit;
  for (;;) {
    // Created only when it does not stand: the BBS may take it at any moment.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      path_ = path;
      return Outcome::proceed();
    }
    if (errno == EINTR) continue;
    // Any other error lets the run go on without a lock, with path_ left empty.
    if (errno != EEXIST) return Outcome::proceed();
    if (wait_now() >= deadline) {
      report(format_text("Could not lock %s\n\n", path.c_str()));
      return Outcome::end_run(1);
    }
    wait_pause(kImportLockRetry);
  }
}

void ImportLock::release() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace vortash
