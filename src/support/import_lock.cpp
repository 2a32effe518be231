#include "support/import_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <map>
#include <thread>
#include <utility>

#include "support/dos_file.h"
#include "support/file_identity.h"
#include "support/format.h"
#include "support/stop_request.h"

namespace vortash {

namespace {
// The wait a test put in for the system's. Process-wide because the locks
// are taken deep inside a run (by the outbox and the run's progress), where
// no value from the test reaches; reset_lock_state() puts the system's back.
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

// The mode the program makes its locks with: read-only, where the BBS makes
// its locks writable by their owner.
constexpr mode_t kOwnLockMode = 0444;

// The process a lock file names, or 0 when it names none: the BBS writes
// nothing into its locks, the program its process id. A lock of the
// program's that is still empty (read-only, no id) names kHalfMadeLock.
constexpr long kHalfMadeLock = -1;

// What a lock file of the program's says: the process id and the boot id of
// the system it ran on ("%ld %s"). A lock made before boot ids were written
// holds the process id alone.
struct LockOwner {
  long pid = 0;
  bool earlier_boot = false;
};

LockOwner lock_owner(const std::string& path) {
  LockOwner owner;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return owner;
  char text[96];
  ssize_t n = 0;
  do {
    n = ::read(fd, text, sizeof text);
  } while (n < 0 && errno == EINTR);
  struct stat info {};
  const bool own_mode = ::fstat(fd, &info) == 0 && (info.st_mode & 0222) == 0;
  ::close(fd);
  // A lock of the program's that holds no process id was cut short as it
  // was made: by a kill before its id was written, or by a power cut that
  // kept its name but not its bytes (which then read as zeros).
  if (n <= 0) {
    if (n == 0 && own_mode) owner.pid = kHalfMadeLock;
    return owner;
  }
  long pid = 0;
  const auto [end, error] = std::from_chars(text, text + n, pid);
  if (error != std::errc() || pid <= 0) {
    if (own_mode) owner.pid = kHalfMadeLock;
    return owner;
  }
  const char* rest = end;
  std::string boot;
  if (rest < text + n && *rest == ' ') {
    ++rest;
    while (rest < text + n && *rest != '\r' && *rest != '\n' && *rest != ' ') boot += *rest++;
  }
  // Only a number alone on its line, or followed by the boot id, is a process id.
  for (; rest < text + n; ++rest) {
    if (*rest != '\n' && *rest != '\r' && *rest != ' ') {
      if (own_mode) owner.pid = kHalfMadeLock;
      return owner;
    }
  }
  owner.pid = pid;
  // A process of an earlier boot is gone, whatever process has its id now.
  const std::string& now = current_boot_id();
  owner.earlier_boot = !boot.empty() && !now.empty() && boot != now;
  return owner;
}

// The program's process id, asked of the system once and kept, since every
// lock made and every lock judged needs it. It is the process's own, so
// process-wide; reset_lock_state() has it asked again (a forked child has an
// id of its own).
long& cached_pid() {
  static long pid = 0;
  return pid;
}

long own_pid() {
  if (cached_pid() == 0) cached_pid() = static_cast<long>(::getpid());
  return cached_pid();
}

// True iff the process `pid` is gone. The program's own process id in a lock
// it does not hold was written by an earlier run that had the same id.
bool owner_gone(const LockOwner& owner) {
  if (owner.earlier_boot || owner.pid == kHalfMadeLock || owner.pid == own_pid()) return true;
  return ::kill(static_cast<pid_t>(owner.pid), 0) != 0 && errno == ESRCH;
}


// The lock files this process holds, by path, with the number of holds of
// each: the export file and ofil may share one lock file (vortash.lck beside
// vortash.exp and vortash.imp), and a second hold of a lock the process has
// must neither wait for itself nor take itself for a stale lock. A lock file
// is held by a process, not by one of its holds, so the table is
// process-wide; between runs it is empty.
// The key of a lock file in that table: one lock file named by a relative
// and by an absolute path (ofil and the export file of a server-mode run) is
// one lock.
std::string hold_key(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return path;
  const std::filesystem::path key = std::filesystem::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal().string() : key.string();
}

std::map<std::string, int>& holds() {
  static std::map<std::string, int> held;
  return held;
}
// Creates the lock file at `path`, when none stands there, and writes this
// process's id and the boot id into it; with `durable`, the lock is on disk,
// its name and its text, when this returns. The program's locks are made read-only (the BBS
// makes its own writable): a lock that is read-only and still empty is one
// whose run was killed between making it and writing its id, and is as
// stale as one whose process is gone. Returns false with errno EEXIST when a
// lock stands.
bool create_lock_file(const std::string& path, bool durable) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnLockMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // A DOS text line, as every file of the program.
  std::string pid;
  append_dos_text(pid, format_text("%ld %s\n", own_pid(), current_boot_id().c_str()));
  static_cast<void>(::write(fd, pid.data(), pid.size()));
  if (durable) static_cast<void>(::fdatasync(fd));
  ::close(fd);
  if (durable) static_cast<void>(sync_parent_directory(path));
  return true;
}

}  // namespace

void set_lock_wait(LockWait wait) { test_wait() = std::move(wait); }

void reset_lock_state() {
  test_wait() = LockWait{};
  holds().clear();
  cached_pid() = 0;
}

LockHolder lock_holder(const std::string& lock_path) {
  LockHolder holder;
  holder.stands = ::access(lock_path.c_str(), F_OK) == 0;
  if (!holder.stands) return holder;
  const LockOwner owner = lock_owner(lock_path);
  holder.gone = owner.pid != 0 && holds().find(hold_key(lock_path)) == holds().end() && owner_gone(owner);
  holder.pid = owner.pid == kHalfMadeLock ? 0 : owner.pid;
  return holder;
}

std::string with_extension(std::string_view path, std::string_view extension) {
  const std::size_t name_start = path.find_last_of('/') + 1;  // 0 when there is no '/'
  const std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos && dot >= name_start) path = path.substr(0, dot);
  return std::string(path).append(extension);
}

std::string import_lock_path(std::string_view ofil) { return with_extension(ofil, ".lck"); }

const std::string& current_boot_id() {
  static const std::string boot = [] {
    DosFile file;
    if (!file.open("/proc/sys/kernel/random/boot_id", OpenMode::kRead)) return std::string();
    std::string line;
    if (!file.read_piece(line, 64)) return std::string();
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }();
  return boot;
}

Outcome ImportLock::acquire(const std::string& ofil, bool durable) {
  release();
  const std::string path = import_lock_path(ofil);
  const std::string key = hold_key(path);
  if (const auto held = holds().find(key); held != holds().end()) {
    ++held->second;
    path_ = path;
    key_ = key;
    return Outcome::proceed();
  }
  const auto start = wait_now();
  const auto deadline = start + kImportLockWaitLimit;
  bool told = false;
  for (;;) {
    // Created only when it does not stand: the BBS may take it at any moment.
    if (create_lock_file(path, durable)) {
      path_ = path;
      key_ = key;
      holds()[key] = 1;
      return Outcome::proceed();
    }
    if (errno == EINTR) continue;
    if (errno != EEXIST) return Outcome::proceed();
    // A lock left by a run that was killed would stall every later run until
    // the BBS clears it: one whose process is gone is taken over at once.
    if (const LockOwner owner = lock_owner(path); owner.pid != 0 && owner_gone(owner)) {
      if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
        if (owner.pid == kHalfMadeLock) {
          report(format_text("Removed stale lock %s left empty by a run that was killed\n", path.c_str()));
        } else {
          report(format_text("Removed stale lock %s of process %ld\n", path.c_str(), owner.pid));
        }
        continue;
      }
    }
    VORTASH_TRY(stop_if_requested());
    const auto now = wait_now();
    if (now >= deadline) {
      report(format_text("Could not lock %s\n\n", path.c_str()));
      return Outcome::end_run(1);
    }
    if (!told && now - start >= kImportLockQuietWait) {
      report(format_text("Waiting for the lock %s to go\n", path.c_str()));
      told = true;
    }
    wait_pause(kImportLockRetry);
  }
}

void ImportLock::release() {
  if (path_.empty()) return;
  const auto held = holds().find(key_);
  if (held != holds().end() && --held->second == 0) {
    holds().erase(held);
    ::unlink(path_.c_str());
  }
  path_.clear();
}

}  // namespace vortash
