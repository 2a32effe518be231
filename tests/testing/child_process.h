// Running the program as a child process, for the tests that interrupt it:
// spawning it in a BBS directory with a frozen clock, under strace when asked,
// optionally in a private mount namespace that shows it another boot id, and
// waiting for it with a time limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vortash::testing {

// The clock library the children run under (Debian package faketime).
inline constexpr const char* kFaketimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// What a child is started with beyond its command line and environment.
struct SpawnOptions {
  // Standard error goes to this descriptor when it is not -1, else to the
  // file named by spawn_in's `err` (made afresh).
  int err_fd = -1;
  // The child runs as this user (and group of the same number) when given.
  uid_t user = static_cast<uid_t>(-1);
  // When not empty: the child runs in a mount namespace of its own in which
  // this file stands over /proc/sys/kernel/random/boot_id, as after a
  // restart of the machine. Needs root; the child ends with status 124 when
  // it cannot be done.
  std::filesystem::path boot_id;
};

// Starts `argv` in `dir` with `env` as its whole environment, standard input
// and output on /dev/null; returns its process id.
pid_t spawn_in(const std::filesystem::path& dir, const std::vector<std::string>& argv,
               const std::vector<std::string>& env, const std::filesystem::path& err,
               const SpawnOptions& options = {});

// The wait status of `pid`; a child that takes longer than `limit` has hung
// (on a lock it took for another's, say): it is killed, the test fails, and
// -1 is returned.
int wait_for(pid_t pid, std::chrono::milliseconds limit = std::chrono::minutes(1));

// The path of the program `name` in the usual folders; empty when missing.
std::string find_program(const char* name);

// The environment of every child: a frozen clock and a fixed zone, so that a
// run done again writes the same dates; the sanitizers' options passed on.
std::vector<std::string> frozen_clock_environment();

// The program's own environment: the frozen clock's, with the clock library
// preloaded.
std::vector<std::string> program_environment();

// The command line that runs `program_args` under `strace` with
// `strace_args`: the clock library and its settings go to the program, not
// to strace, and a sanitizer build's leak check (which cannot work under
// strace) is left off. `extra_env` goes to the program as well; a
// LD_PRELOAD in it is preloaded before the clock library.
std::vector<std::string> traced_command(const std::string& strace, const std::vector<std::string>& strace_args,
                                        const std::vector<std::string>& program_args,
                                        const std::vector<std::string>& extra_env = {});

// The clock library makes a shared memory segment and a named semaphore in
// /dev/shm for every process, whatever FAKETIME_DISABLE_SHM says, and a
// process that is killed (and, here, even one of the program's runs that
// ends normally) leaves them behind. Removes those of this user made since
// `since` whose process is gone: a suite calls it when it is done.
void remove_clock_leftovers(std::filesystem::file_time_type since);

// True when spawn_in can give a child another boot id here; else `why`
// says what stands in the way.
bool can_change_boot_id(const std::filesystem::path& scratch, std::string& why);

}  // namespace vortash::testing
