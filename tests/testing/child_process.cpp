/*
 * Starts a program with fork and execve under a controlled user, folder, environment and boot id,
 * and reaps it by polling with a time limit. The environment builders stack on each other: the
 * frozen clock's settings, then the preloaded library, then the same list turned into strace
 * options. The callers pair spawn_in with wait_for, as can_change_boot_id does for its probe.
 * Clean-up in /dev/shm comes last, because it goes by which processes are gone.
 */
#include "testing/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <fstream>
#include <thread>

namespace vortash::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBootIdPath = "/proc/sys/kernel/random/boot_id";

// In the child: a mount namespace of its own, its mounts kept from the
// parent's, with `file` bound over the boot id.
bool show_boot_id(const fs::path& file) {
  // The order matters: the namespace is split off first, so that the two mounts change the child's
  // view. Without the recursive private mark the bind mount could spread back to the parent's
  // namespace.
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(file.c_str(), kBootIdPath, nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace

pid_t spawn_in(const fs::path& dir, const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const fs::path& err, const SpawnOptions& options) {
  const pid_t pid = fork();
  // The parent leaves here, with -1 when fork failed. All that follows runs in the child, which
  // ends in execve or _exit and so does not return into the test code.
  if (pid != 0) return pid;
  // Done while the child still has the caller's rights, since the user change below may give up
  // the root rights that the mounts need. Each stage has its own exit status, 124 to 127, which
  // tells where a start failed.
  if (!options.boot_id.empty() && !show_boot_id(options.boot_id)) _exit(124);
  // The group goes first: after setuid to an ordinary user the process may no longer change its
  // group.
  if (options.user != static_cast<uid_t>(-1) && (::setgid(options.user) != 0 || ::setuid(options.user) != 0))
    _exit(125);
  int err_fd = options.err_fd;
  // Opened before the chdir, so a relative `err` is taken from the caller's folder, and after the
  // user change, so a new file belongs to that user.
  if (err_fd < 0) err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (err_fd < 0 || null_fd < 0 || ::chdir(dir.c_str()) != 0) _exit(126);
  ::dup2(null_fd, 0);
  ::dup2(null_fd, 1);
  ::dup2(err_fd, 2);
  // execve wants pointers to writable characters. Both lists are copied in full before a pointer
  // is taken, since a growing vector could move its strings and leave the pointers dangling.
  std::vector<std::string> a = argv;
  std::vector<std::string> e = env;
  std::vector<char*> av;
  std::vector<char*> ev;
  for (std::string& x : a) av.push_back(x.data());
  for (std::string& x : e) ev.push_back(x.data());
  av.push_back(nullptr);
  ev.push_back(nullptr);
  ::execve(av[0], av.data(), ev.data());
  _exit(127);
}

int wait_for(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // This is the raw wait status, to be read with WIFEXITED and the like: an exit with 1 is not
    // returned as 1.
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      // After the kill a blocking wait reaps the child, so that no zombie keeps the process id in
      // use.
      ADD_FAILURE() << "a run hung and was killed";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string find_program(const char* name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const fs::path path = fs::path(dir) / name;
    if (::access(path.c_str(), X_OK) == 0) return path.string();
  }
  return std::string();
}

std::vector<std::string> frozen_clock_environment() {
  // The clock library keeps a shared memory segment per process unless told
  // not to; a killed process would leave its segment behind for a later
  // process of the same id to trip over.
  std::vector<std::string> env{"TZ=UTC0", "FAKETIME=2026-12-24 12:00:00", "FAKETIME_DONT_RESET=1",
                               "FAKETIME_DISABLE_SHM=1", "PATH=/usr/bin:/bin"};
  if (const char* asan = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
  return env;
}

std::vector<std::string> program_environment() {
  std::vector<std::string> env = frozen_clock_environment();
  env.push_back(std::string("LD_PRELOAD=") + kFaketimeLibrary);
  bool asan_set = false;
  for (std::string& e : env) {
    if (e.starts_with("ASAN_OPTIONS=")) {
      // AddressSanitizer refuses to start when another library is loaded ahead of its runtime, as
      // the preloaded clock library is. Options are joined by colons, so those passed on stay in
      // force.
      e += ":verify_asan_link_order=0";
      asan_set = true;
    }
  }
  if (!asan_set) env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return env;
}

std::vector<std::string> traced_command(const std::string& strace, const std::vector<std::string>& strace_args,
                                        const std::vector<std::string>& program_args,
                                        const std::vector<std::string>& extra_env) {
  std::vector<std::string> argv{strace, "-qq"};
  argv.insert(argv.end(), strace_args.begin(), strace_args.end());
  std::vector<std::string> env = program_environment();
  for (const std::string& extra : extra_env) {
    if (extra.starts_with("LD_PRELOAD=")) {
      for (std::string& e : env) {
        // "LD_PRELOAD=" has 11 characters, so substr(11) is the clock library's path: an extra
        // LD_PRELOAD=/a.so gives LD_PRELOAD=/a.so:<clock library>.
        if (e.starts_with("LD_PRELOAD=")) e = extra + ":" + e.substr(11);
      }
    } else {
      env.push_back(extra);
    }
  }
  for (std::string e : env) {
    if (e.starts_with("ASAN_OPTIONS=")) e += ":detect_leaks=0";
    // strace's -E sets a variable for the traced program alone. These pairs must stand before the
    // program's own command line, where strace stops reading options.
    argv.push_back("-E");
    argv.push_back(e);
  }
  argv.insert(argv.end(), program_args.begin(), program_args.end());
  return argv;
}

void remove_clock_leftovers(fs::file_time_type since) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
    const std::string name = entry.path().filename().string();
    std::string digits;
    for (const std::string_view prefix : {"sem.faketime_sem_", "faketime_shm_"}) {
      if (name.starts_with(prefix)) digits = name.substr(prefix.size());
    }
    // The rest of the name must be a process id: faketime_shm_1234 gives 1234, while a name
    // without either prefix leaves digits empty and is passed over.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    std::error_code time_ec;
    // An entry that vanished meanwhile sets time_ec and is skipped.
    if (fs::last_write_time(entry.path(), time_ec) < since || time_ec) continue;
    const long pid = std::strtol(digits.c_str(), nullptr, 10);
    // Signal 0 delivers nothing and just asks whether the process exists. A refusal for lack of
    // rights also fails but means a live process, hence the test for ESRCH.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove(entry.path(), time_ec);
  }
}

bool can_change_boot_id(const fs::path& scratch, std::string& why) {
  const fs::path id = scratch / "boot_id.probe";
  const fs::path seen = scratch / "boot_id.seen";
  std::ofstream(id) << "00000000-0000-4000-8000-000000000000\n";
  SpawnOptions options;
  options.boot_id = id;
  const std::string cat = find_program("cat");
  if (cat.empty()) {
    why = "cat is missing";
    return false;
  }
  // cat's output is sent to standard error, because spawn_in puts standard output on /dev/null and
  // captures standard error in `seen`. The text is compared as well as the status, so a mount that
  // had no effect does not count as success.
  const int status = wait_for(spawn_in(scratch, {"/bin/sh", "-c", cat + " " + kBootIdPath + " >&2"},
                                       frozen_clock_environment(), seen, options));
  std::ifstream in(seen);
  std::string line;
  std::getline(in, line);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && line == "00000000-0000-4000-8000-000000000000") return true;
  why = ::geteuid() == 0 ? "a private mount namespace cannot be made here (unshare or a bind mount is refused)"
                         : "another boot id needs a private mount namespace, which needs root";
  return false;
}

}  // namespace vortash::testing
