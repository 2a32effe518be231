// Interrupted runs: the program killed before each of its system calls in
// turn (strace's fault injection), stopped by signals at random moments, and
// fed an export file that another process appends to while runs go on. After
// each interruption the next run must leave what a run that was never
// interrupted leaves: every copy in ofil once as the BBS sees it (a record
// ends at /EX; a record whose MID the BBS has seen is refused), no MID on two
// different copies, no half record, every record logged once, the lists and
// logs as after a clean run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/file_bytes.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace vortash {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFaketimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

using testing::dos;
using testing::read_file;
using testing::write_file;

// Every regular file below `root`, by its relative path.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).generic_string()] = read_file(entry.path());
  }
  return files;
}

struct Child {
  pid_t pid = -1;
};

// Starts `argv` in `dir` with `env` as its whole environment, standard input
// and output on /dev/null and standard error on `err_fd` (when it is -1, on
// the file `err`, made by `user`).
pid_t spawn_in(const fs::path& dir, const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const fs::path& err, uid_t user = static_cast<uid_t>(-1), int err_fd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (user != static_cast<uid_t>(-1) && (::setgid(user) != 0 || ::setuid(user) != 0)) _exit(125);
  if (err_fd < 0) err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (err_fd < 0 || null_fd < 0 || ::chdir(dir.c_str()) != 0) _exit(126);
  ::dup2(null_fd, 0);
  ::dup2(null_fd, 1);
  ::dup2(err_fd, 2);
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

// The wait status of `pid`; a run that takes longer than a minute has hung
// (on a lock it took for another's, say) and is killed.
int wait_for(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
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

// The mixed BBS directory: a list with a relay group and a signature, a
// direct message, a re-addressed message, SUBSCRIBE, UNSUBSCRIBE and
// SENDLIST on an open list, SUBSCRIBE on a restricted one, and a list
// message from a member.
void make_mixed_bbs(const fs::path& dir) {
  write_file(dir / "sys/KivorBID.nr", "41");
  write_file(dir / "sys/NET.dst", dos("# NET\n*CONFIRM\nN1CALL@N1BBS\nN2CALL\nKIVOR@W6XBBS\n"
                                      "N6CALL@W6XBBS\nN7CALL@W6XBBS\n***EOF\nP/N3CALL@N3BBS\n"));
  write_file(dir / "sys/NET.sgn", dos("-- NET, the net of the valley\n"));
  write_file(dir / "sys/OPEN.dst", dos("# OPEN\nN4CALL@N4BBS\nN7CALL@N7BBS\n"));
  write_file(dir / "sys/CLOSED.dst", dos("# CLOSED\n*RESTRICT\nN4CALL@N4BBS\n"));
  std::string exp;
  const auto record = [&exp](std::string_view send, std::string_view subject, std::string_view body) {
    exp += dos(std::string(send) + "\n" + std::string(subject) +
               "\nR:261224/1200Z @:N9BBS.#NCA.CA.USA.NOAM\n" + std::string(body) + "/EX\n");
  };
  record("SP NET @ N0XBBS < N9CALL $A1_N9BBS", "Weekly net", "From: N9CALL@N9BBS\n\nNet tonight at eight.\n");
  record("SP KIVOR @ N0XBBS < N9CALL $A2_N9BBS", "Direct",
         "To: KIVOR@N0XBBS N4CALL@N4BBS, N5CALL\n\nTo two stations.\n");
  record("SP NOLIST @ N0XBBS < N9CALL $A3_N9BBS", "No such list", "\nWhere does this go?\n");
  record("SP OPEN @ N0XBBS < N8CALL $A4_N8BBS", "SUBSCRIBE", "\n");
  record("SP OPEN @ N0XBBS < N7CALL $A5_N7BBS", "UNSUBSCRIBE", "\n");
  record("SP OPEN @ N0XBBS < N8CALL $A6_N8BBS", "SENDLIST", "\n");
  record("SP CLOSED @ N0XBBS < N8CALL $A7_N8BBS", "SUBSCRIBE", "\n");
  record("SP NET @ N0XBBS < N1CALL $A8_N1BBS", "Re: Weekly net", "From: N1CALL@N1BBS\n\nSee you there.\n");
  write_file(dir / "vortash.exp", exp);
}

// The next export file, which cron meets some time after a run that was cut
// short at its very end: that run found it, and it cleans up what a kill
// left (a stale lock, the work files, the progress record).
void make_next_export(const fs::path& dir) {
  write_file(dir / "vortash.exp",
             dos("SP NET @ N0XBBS < N9CALL $B1_N9BBS\nNext week\n\nNo net next week.\n/EX\n"));
}

// One output record as the BBS reads it: its MID and its text with the MID
// (and the counter number of its routing line) put aside, so that copies
// can be compared whatever MIDs they got.
struct OutputRecord {
  std::string mid;
  std::string text;   // as written
  std::string shape;  // with the MID and the routing line's number masked
};

// Splits ofil into records, failing the test when it holds a half record (a
// record that does not end at /EX, or text after the last /EX) or a record
// that does not begin with a send line.
std::vector<OutputRecord> records_of(const std::string& ofil, const std::string& where) {
  std::vector<OutputRecord> records;
  std::size_t start = 0;
  while (start < ofil.size()) {
    const std::size_t end = ofil.find("\r\n/EX\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << where << ": ofil ends inside a record: " << ofil.substr(start, 200);
      break;
    }
    OutputRecord record;
    record.text = ofil.substr(start, end + 7 - start);
    start = end + 7;
    if (!(record.text.starts_with("S ") || record.text.starts_with("SP ") ||
          record.text.starts_with("SB "))) {
      ADD_FAILURE() << where << ": a record does not begin with a send line: " << record.text.substr(0, 120);
    }
    const std::string send = record.text.substr(0, record.text.find("\r\n"));
    const std::size_t mid_at = send.rfind('$');
    record.mid = mid_at == std::string::npos ? std::string() : send.substr(mid_at + 1);
    record.shape = record.text;
    if (!record.mid.empty()) {
      for (std::size_t at; (at = record.shape.find(record.mid)) != std::string::npos;) {
        record.shape.replace(at, record.mid.size(), "<MID>");
      }
      const unsigned number =
          65536U + static_cast<unsigned>(std::stoul(record.mid.substr(1, 4), nullptr, 16));
      const std::string routed = " " + std::to_string(number) + "@";
      if (const std::size_t at = record.shape.find(routed); at != std::string::npos) {
        record.shape.replace(at, routed.size(), " <N>@");
      }
    }
    records.push_back(std::move(record));
  }
  return records;
}

// What the BBS keeps of ofil: each record whose MID it has not seen before.
// Fails the test when one MID stands on two different records.
std::vector<OutputRecord> accepted_by_bbs(const std::vector<OutputRecord>& records,
                                          const std::string& where) {
  std::map<std::string, const OutputRecord*> seen;
  std::vector<OutputRecord> accepted;
  for (const OutputRecord& record : records) {
    const auto [it, fresh] = seen.emplace(record.mid, &record);
    if (fresh) {
      accepted.push_back(record);
    } else if (it->second->shape != record.shape) {
      ADD_FAILURE() << where << ": MID " << record.mid << " stands on two different records:\n"
                    << it->second->text.substr(0, 200) << "\n---\n"
                    << record.text.substr(0, 200);
    }
  }
  return accepted;
}

class InterruptionTest : public ::testing::Test {
 protected:
  // The clock library makes a shared memory segment and a named semaphore in
  // /dev/shm for every process, whatever FAKETIME_DISABLE_SHM says, and only a
  // process that ends normally removes them: every run this suite kills would
  // leave two behind. The suite removes those its own runs left, that is those
  // made since it began whose process is gone.
  static void SetUpTestSuite() { suite_start_ = fs::file_time_type::clock::now() - std::chrono::seconds(1); }
  static void TearDownTestSuite() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
      const std::string name = entry.path().filename().string();
      std::string digits;
      for (const std::string_view prefix : {"sem.faketime_sem_", "faketime_shm_"}) {
        if (name.starts_with(prefix)) digits = name.substr(prefix.size());
      }
      if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        continue;
      struct stat st {};
      if (::lstat(entry.path().c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
      std::error_code time_ec;
      if (fs::last_write_time(entry.path(), time_ec) < suite_start_ || time_ec) continue;
      const long pid = std::strtol(digits.c_str(), nullptr, 10);
      if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove(entry.path(), time_ec);
    }
  }
  static inline fs::file_time_type suite_start_;

  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    strace_ = find_program("strace");
    if (::access(kFaketimeLibrary, R_OK) != 0)
      GTEST_SKIP() << "libfaketime (Debian package faketime) is missing";
  }

  // The child's environment: a frozen clock and a fixed zone, so that a run
  // done again writes the same dates.
  std::vector<std::string> environment() const {
    // The clock library keeps a shared memory segment per process unless told
    // not to; a killed process would leave its segment behind for a later
    // process of the same id to trip over.
    std::vector<std::string> env{"TZ=UTC0", "FAKETIME=2026-12-24 12:00:00", "FAKETIME_DONT_RESET=1",
                                 "FAKETIME_DISABLE_SHM=1", "PATH=/usr/bin:/bin"};
    if (const char* asan = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
    return env;
  }
  std::vector<std::string> program_env() const {
    std::vector<std::string> env = environment();
    env.push_back(std::string("LD_PRELOAD=") + kFaketimeLibrary);
    bool asan_set = false;
    for (std::string& e : env) {
      if (e.starts_with("ASAN_OPTIONS=")) {
        e += ":verify_asan_link_order=0";
        asan_set = true;
      }
    }
    if (!asan_set) env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    return env;
  }

  // The program's command line in every run: the standard-mode defaults with
  // list logs named LIST.log.
  std::vector<std::string> program_args() const { return {program_, "-t-", "N0XBBS.#NCA.CA.USA.NOAM"}; }

  // Runs the program plainly in `dir` (as `user`, when given); returns its
  // wait status.
  int run_plain(const fs::path& dir, std::string* err = nullptr, uid_t user = static_cast<uid_t>(-1),
                const std::vector<std::string>& extra_args = {}) {
    const fs::path err_path = dir.parent_path() / (dir.filename().string() + ".err");
    std::vector<std::string> args = program_args();
    args.insert(args.end() - 1, extra_args.begin(), extra_args.end());
    const int status = wait_for(spawn_in(dir, args, program_env(), err_path, user));
    if (err != nullptr) *err = read_file(err_path);
    return status;
  }

  // Runs the program under strace in `dir` with `strace_args` before it.
  int run_traced(const fs::path& dir, const std::vector<std::string>& strace_args) {
    std::vector<std::string> argv{strace_, "-qq"};
    argv.insert(argv.end(), strace_args.begin(), strace_args.end());
    // The clock library and its settings go to the program, not to strace.
    // The leak check of a sanitizer build cannot work under strace.
    for (std::string e : program_env()) {
      if (e.starts_with("ASAN_OPTIONS=")) e += ":detect_leaks=0";
      argv.push_back("-E");
      argv.push_back(e);
    }
    const std::vector<std::string> args = program_args();
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path err_path = dir.parent_path() / (dir.filename().string() + ".err");
    return wait_for(spawn_in(dir, argv, environment(), err_path));
  }

  // Checks the directory `dir` after an interruption and the run after it
  // against `clean`, the directory one uninterrupted run left.
  // `imported` is what the BBS took of ofil before the run after it.
  void expect_as_clean(const fs::path& dir, const fs::path& clean, const std::string& where,
                       const std::string& imported = std::string()) {
    std::map<std::string, std::string> got = files_below(dir);
    std::map<std::string, std::string> want = files_below(clean);
    const std::vector<OutputRecord> accepted =
        accepted_by_bbs(records_of(imported + got["vortash.imp"], where), where);
    const std::vector<OutputRecord> expected = records_of(want["vortash.imp"], where + " (clean run)");
    ASSERT_EQ(expected.size(), accepted.size()) << where << ": the BBS would take another number of records";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(expected[i].shape, accepted[i].shape) << where << ": record " << i + 1 << " differs";
    }
    // The counter file holds at least every MID that was given out.
    unsigned highest = 0;
    for (const OutputRecord& record : accepted) {
      highest = std::max(highest, static_cast<unsigned>(std::stoul(record.mid.substr(1, 4), nullptr, 16)));
    }
    EXPECT_GE(std::stoul(got["sys/KivorBID.nr"]), highest) << where;
    for (const char* name : {"vortash.imp", "sys/KivorBID.nr"}) {
      got.erase(name);
      want.erase(name);
    }
    std::vector<std::string> differ;
    for (const auto& [path, bytes] : want) {
      if (!got.contains(path))
        differ.push_back("missing " + path);
      else if (got[path] != bytes)
        differ.push_back("differs " + path);
    }
    for (const auto& [path, bytes] : got) {
      if (!want.contains(path)) differ.push_back("extra " + path);
    }
    EXPECT_TRUE(differ.empty()) << where << ": " << ::testing::PrintToString(differ);
  }

  // Runs that another user makes start a copy of the program in the test's
  // own folder: the build folder may lie in a folder that user cannot enter
  // (a clone in root's home, or under mktemp -d).
  void run_program_as_others() {
    const fs::path copy = temp_.path() / "bin" / "vortash";
    fs::create_directories(copy.parent_path());
    fs::copy_file(VORTASH_BINARY, copy, fs::copy_options::overwrite_existing);
    fs::permissions(temp_.path() / "bin", fs::perms::all, fs::perm_options::add);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    program_ = copy.string();
  }

  testing::TempDir temp_{"vortash-interrupt"};
  std::string strace_;
  std::string program_ = VORTASH_BINARY;
};

// The names of the system calls of a traced run, in order.
std::vector<std::string> calls_in_trace(const fs::path& trace) {
  std::vector<std::string> calls;
  std::ifstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos || line.starts_with("---") || line.starts_with("+++")) continue;
    const std::string name = line.substr(0, paren);
    if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        })) {
      calls.push_back(name);
    }
  }
  return calls;
}

// The program is killed before each system call of a mixed run in turn (the
// n-th call of each name, for every name and n the run makes), then run
// again; every time, the files end as one clean run leaves them.
TEST_F(InterruptionTest, KilledBeforeEverySystemCallThenRunAgain) {
  if (strace_.empty()) GTEST_SKIP() << "strace (Debian package strace) is missing";
  const fs::path clean = temp_.path() / "clean";
  make_mixed_bbs(clean);
  ASSERT_EQ(0, run_plain(clean)) << read_file(temp_.path() / "clean.err");
  make_next_export(clean);
  ASSERT_EQ(0, run_plain(clean)) << read_file(temp_.path() / "clean.err");

  const fs::path traced = temp_.path() / "traced";
  make_mixed_bbs(traced);
  const fs::path trace = temp_.path() / "trace";
  const int traced_status = run_traced(traced, {"-o", trace.string()});
  ASSERT_TRUE(WIFEXITED(traced_status) && WEXITSTATUS(traced_status) == 0)
      << "strace cannot run the program here: " << read_file(temp_.path() / "traced.err");
  const std::vector<std::string> calls = calls_in_trace(trace);
  ASSERT_GT(calls.size(), 100U);

  std::map<std::string, int> seen;
  std::size_t stride = 1;
#if defined(__SANITIZE_ADDRESS__)
  stride = 5;  // the sanitizers' own calls make every run slow: a sample
#endif
  int points = 0;
  int killed = 0;
  int resumed = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string& name = calls[i];
    const int nth = ++seen[name];
    if (i % stride != 0) continue;
    // Each point twice: with ofil still there for the next run, and with ofil
    // imported by the BBS (taken away) in between, whatever lock stood.
    for (const bool bbs_imports : {false, true}) {
      const std::string where = "killed before " + name + " #" + std::to_string(nth) + " (call " +
                                std::to_string(i + 1) + " of " + std::to_string(calls.size()) + ")" +
                                (bbs_imports ? ", ofil imported before the next run" : "");
      const fs::path dir = temp_.path() / "point";
      fs::remove_all(dir);
      make_mixed_bbs(dir);
      const int status = run_traced(
          dir, {"-o", "/dev/null", "-e", "inject=" + name + ":signal=KILL:when=" + std::to_string(nth)});
      ++points;
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++killed;
      std::string imported;
      if (bbs_imports) {
        imported = read_file(dir / "vortash.imp");
        fs::remove(dir / "vortash.imp");
      }
      // The next run comes as cron runs it: when there is an export file.
      std::string err;
      if (fs::exists(dir / "vortash.exp")) {
        const int again = run_plain(dir, &err);
        ASSERT_TRUE(WIFEXITED(again) && WEXITSTATUS(again) == 0) << where << ": the run after it: " << err;
        if (err.find("Resuming vortash.exp") != std::string::npos) ++resumed;
      }
      make_next_export(dir);
      const int next = run_plain(dir, &err);
      ASSERT_TRUE(WIFEXITED(next) && WEXITSTATUS(next) == 0) << where << ": the next export's run: " << err;
      expect_as_clean(dir, clean, where, imported);
      if (HasFailure()) return;
    }
  }
  RecordProperty("resumed", resumed);
  RecordProperty("kill_points", points);
  EXPECT_GT(killed, points / 2) << "most injections should kill the program";
  EXPECT_GT(resumed, points / 4) << "most kills should leave a record to be done again";
}

// A larger BBS directory for runs that are stopped at random moments: the
// mixed records forty times over, to a list of fifty.
void make_busy_bbs(const fs::path& dir) {
  make_mixed_bbs(dir);
  std::string net = "# NET\n*CONFIRM\nKIVOR@W6XBBS\nN6CALL@W6XBBS\n***EOF\n";
  for (int i = 0; i < 50; ++i) net += "M" + std::to_string(i) + "CALL@BBS" + std::to_string(i % 7) + "\n";
  write_file(dir / "sys/NET.dst", dos(net));
  const std::string once = read_file(dir / "vortash.exp");
  std::string exp;
  for (int i = 0; i < 40; ++i) exp += once;
  write_file(dir / "vortash.exp", exp);
}

// SIGTERM, SIGINT and SIGHUP at random moments stop the run between records,
// saying so, and the program ends as that signal ends it; SIGKILL kills it
// anywhere. The run after it ends the work as one clean run would.
TEST_F(InterruptionTest, StoppedBySignalsAtRandomMomentsThenRunAgain) {
  const fs::path clean = temp_.path() / "clean";
  make_busy_bbs(clean);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, run_plain(clean)) << read_file(temp_.path() / "clean.err");
  const auto length =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  make_next_export(clean);
  ASSERT_EQ(0, run_plain(clean));

  std::mt19937 random(20261225);
  const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGKILL};
  int stopped = 0;
  for (int round = 0; round < 24; ++round) {
    const int signal_number = signals[round % 4];
    const auto delay = std::chrono::microseconds(random() % static_cast<unsigned>(length.count() + 1));
    const std::string where =
        "signal " + std::to_string(signal_number) + " after " + std::to_string(delay.count()) + " us";
    const fs::path dir = temp_.path() / "round";
    fs::remove_all(dir);
    make_busy_bbs(dir);
    const fs::path err_path = temp_.path() / "round.err";
    const pid_t pid = spawn_in(dir, program_args(), program_env(), err_path);
    std::this_thread::sleep_for(delay);
    ::kill(pid, signal_number);
    const int status = wait_for(pid);
    const std::string err = read_file(err_path);
    if (WIFSIGNALED(status) && signal_number != SIGKILL &&
        err.find("Stopped by signal " + std::to_string(signal_number) + "\n") != std::string::npos) {
      ++stopped;
      EXPECT_EQ(signal_number, WTERMSIG(status)) << where;
      // Stopped between records: nothing of a record stands in ofil in part,
      // and no lock file of the program is left behind.
      EXPECT_FALSE(fs::exists(dir / "vortash.lck")) << where;
    } else {
      EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) || WIFSIGNALED(status))
          << where << ": " << err;
    }
    std::string again_err;
    if (fs::exists(dir / "vortash.exp")) {
      const int again = run_plain(dir, &again_err);
      ASSERT_TRUE(WIFEXITED(again) && WEXITSTATUS(again) == 0)
          << where << ": the run after it: " << again_err;
    }
    make_next_export(dir);
    ASSERT_EQ(0, run_plain(dir, &again_err)) << where << ": " << again_err;
    expect_as_clean(dir, clean, where);
    if (HasFailure()) return;
  }
  EXPECT_GT(stopped, 3) << "some signals should have found the run at work";
}

// An error stream whose reader is gone (`vortash ... 2>&1 | head -1`) makes
// every report fail with EPIPE; the run goes on to its end all the same.
TEST_F(InterruptionTest, ErrorStreamWithoutReaderEndsNothing) {
  const fs::path clean = temp_.path() / "clean";
  make_mixed_bbs(clean);
  ASSERT_EQ(0, run_plain(clean));
  const fs::path dir = temp_.path() / "piped";
  make_mixed_bbs(dir);
  int pipe_ends[2];
  ASSERT_EQ(0, ::pipe(pipe_ends));
  ::close(pipe_ends[0]);
  const pid_t pid = spawn_in(dir, program_args(), program_env(), fs::path(), static_cast<uid_t>(-1), pipe_ends[1]);
  ::close(pipe_ends[1]);
  const int status = wait_for(pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the program was ended by signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status));
  expect_as_clean(dir, clean, "error stream without a reader");
}

// The BBS appends records to the export file, under the export file's lock,
// while runs come and go: every record it appended is exploded exactly once.
TEST_F(InterruptionTest, RecordsAppendedWhileRunsGoOnAreEachProcessedOnce) {
  const fs::path dir = temp_.path() / "bbs";
  write_file(dir / "sys/KivorBID.nr", "41");
  write_file(dir / "sys/NET.dst", dos("N1CALL@N1BBS\nN2CALL@N2BBS\nN3CALL\n"));
  constexpr int kRecords = 300;
  std::atomic<int> appended{0};
  std::thread bbs([&] {
    std::mt19937 random(7);
    for (int i = 0; i < kRecords; ++i) {
      // As the BBS does: its lock beside the export file, created only when
      // none stands, then the record appended and the lock removed.
      const fs::path lock = dir / "vortash.lck";
      int fd = -1;
      while ((fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)) < 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      ::close(fd);
      const std::string record =
          dos("SP NET @ N0XBBS < N9CALL $C" + std::to_string(i) + "_N9BBS\nMessage " + std::to_string(i) +
              "\n\nText of message " + std::to_string(i) + ".\n/EX\n");
      const int out = ::open((dir / "vortash.exp").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      // Written in two pieces, as a record of some size is.
      const std::size_t half = record.size() / 2;
      EXPECT_EQ(static_cast<ssize_t>(half), ::write(out, record.data(), half));
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
      EXPECT_EQ(static_cast<ssize_t>(record.size() - half),
                ::write(out, record.data() + half, record.size() - half));
      ::close(out);
      ::unlink(lock.c_str());
      ++appended;
      // A pause halfway, long enough for a run to meet the end, delete the
      // file and end: the records are spread over more than one run.
      if (i == kRecords / 2) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
    }
  });
  int runs = 0;
  for (;;) {
    // Looked at before the run: once the BBS is done, one more run takes
    // whatever it appended last.
    const bool bbs_done = appended == kRecords;
    if (fs::exists(dir / "vortash.exp")) {
      std::string err;
      const int status = run_plain(dir, &err);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
      ++runs;
    }
    if (bbs_done && !fs::exists(dir / "vortash.exp")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  if (bbs.joinable()) bbs.join();
  const std::vector<OutputRecord> records = records_of(read_file(dir / "vortash.imp"), "appended export");
  std::map<std::string, int> copies;
  for (const OutputRecord& record : accepted_by_bbs(records, "appended export")) {
    const std::size_t subject = record.text.find("\r\n") + 2;
    const std::string name = record.text.substr(subject, record.text.find("\r\n", subject) - subject);
    ++copies[name];
    // The whole record went out, not the part written when a run looked.
    const std::string number = name.starts_with("Message ") ? name.substr(8) : "?";
    EXPECT_NE(std::string::npos, record.text.find("\r\nText of message " + number + ".\r\n")) << record.text;
  }
  ASSERT_EQ(static_cast<std::size_t>(kRecords), copies.size()) << "runs: " << runs;
  for (const auto& [subject, count] : copies) EXPECT_EQ(3, count) << subject;
  const std::string log = read_file(dir / "NET.log");
  std::size_t logged = 0;
  for (std::size_t at = 0; (at = log.find("# Processed by", at)) != std::string::npos; ++at) ++logged;
  EXPECT_EQ(static_cast<std::size_t>(kRecords), logged);
  EXPECT_GT(runs, 1) << "the records should have been spread over several runs";
}

// One system call of a trace made with `strace -y`: its name, the file its
// first argument names (the path of a descriptor, or a path given), its
// second path (rename) and the start of what it wrote.
struct TracedCall {
  std::string name;
  std::string file;    // the last part of the path
  std::string second;  // rename: the new name's last part
  std::string text;    // write, pwrite64: the bytes written, as strace shows them
  std::string line;    // the whole line
};

std::string last_part(std::string path) {
  if (const std::size_t end = path.find('>'); end != std::string::npos) path.resize(end);
  while (!path.empty() && path.back() == '/') path.pop_back();
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<TracedCall> read_trace(const fs::path& trace) {
  std::vector<TracedCall> calls;
  std::ifstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos || line.starts_with("---") || line.starts_with("+++")) continue;
    TracedCall call;
    call.name = line.substr(0, paren);
    const std::string args = line.substr(paren + 1);
    if (const std::size_t open = args.find('<'); open != std::string::npos && open < args.find(',')) {
      call.file = last_part(args.substr(open + 1));  // a descriptor with its path
    } else if (args.starts_with("\"")) {
      const std::size_t close = args.find('"', 1);
      call.file = last_part(args.substr(1, close - 1));
      if (const std::size_t next = args.find(", \"", close); next != std::string::npos) {
        call.second = last_part(args.substr(next + 3, args.find('"', next + 3) - next - 3));
      }
    }
    if (call.name == "openat") {
      // openat(AT_FDCWD</dir>, "name", ...): the name given.
      const std::size_t quote = args.find('"');
      if (quote != std::string::npos)
        call.file = last_part(args.substr(quote + 1, args.find('"', quote + 1) - quote - 1));
    }
    if (const std::size_t quote = args.find(", \"");
        quote != std::string::npos && call.name.find("write") != std::string::npos) {
      call.text = args.substr(quote + 3, args.find("\", ", quote + 3) - quote - 3);
    }
    call.line = line;
    calls.push_back(std::move(call));
  }
  return calls;
}

// In a system-call trace of a clean run, nothing is claimed before what it
// depends on is on disk: each block of MIDs is synced in the counter file
// before ofil is written with it; a checkpoint of the progress record comes
// after ofil is synced; a list is renamed only after its copy is synced and
// the rename recorded, and its folder is synced after; the export file is
// deleted only after ofil, its folder, the logs, the counter and the final
// progress record are synced; the progress record goes only after the
// deletion is synced.
TEST_F(InterruptionTest, FilesAreOnDiskBeforeWhatDependsOnThem) {
  if (strace_.empty()) GTEST_SKIP() << "strace (Debian package strace) is missing";
  const fs::path dir = temp_.path() / "ordered";
  make_mixed_bbs(dir);
  const fs::path trace = temp_.path() / "trace";
  const int status = run_traced(dir, {"-y", "-s", "4096", "-o", trace.string(), "-e",
                                      "trace=write,pwrite64,fsync,fdatasync,unlink,rename,openat"});
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::vector<TracedCall> calls = read_trace(trace);

  std::map<std::string, bool> dirty;  // written since last synced
  std::set<std::string> logs;
  bool counter_renamed = false;  // the counter file replaced, its folder not yet synced
  bool ofil_created = false;     // ofil's folder not yet synced since it was made
  bool ofil_opened = false;
  bool list_renamed = false;  // a list replaced, its folder not yet synced
  std::string last_progress;
  bool checkpoint_since_copy = true;
  bool export_deleted = false;
  bool deletion_synced = false;
  int checks = 0;
  for (const TracedCall& call : calls) {
    const bool is_write = call.name == "write" || call.name == "pwrite64";
    if (is_write && !call.file.empty()) {
      if (call.file == "vortash.imp") {
        EXPECT_FALSE(dirty["KivorBID.nr"]) << "ofil written with MIDs the counter file does not hold on disk";
        EXPECT_FALSE(list_renamed) << "a list replaced, its folder not synced before the next output";
        ++checks;
      }
      if (call.file == "KivorBID.pos") {
        last_progress = call.text;
        if (call.text.starts_with("VORTASH-PROGRESS A")) {
          EXPECT_FALSE(dirty["vortash.imp"]) << "a checkpoint before ofil was synced";
          EXPECT_FALSE(dirty["KivorBID.nr"]) << "a checkpoint before the counter was synced";
          checkpoint_since_copy = true;
          ++checks;
        }
      }
      if (call.file.ends_with(".ds$")) checkpoint_since_copy = false;
      if (call.file.ends_with(".log")) logs.insert(call.file);
      dirty[call.file] = true;
    }
    if ((call.name == "fsync" || call.name == "fdatasync") && !call.file.empty()) {
      dirty[call.file] = false;
      if (call.file == "sys") {
        counter_renamed = false;
        list_renamed = false;
      }
      if (call.file == dir.filename().string()) {
        ofil_created = false;
        if (export_deleted) deletion_synced = true;
      }
    }
    // The run creates ofil: its first open, with O_CREAT.
    if (call.name == "openat" && call.file == "vortash.imp" &&
        call.line.find("O_CREAT") != std::string::npos && !ofil_opened) {
      ofil_opened = true;
      ofil_created = true;
    }
    if (call.name == "rename" && call.second.ends_with(".dst")) {
      EXPECT_FALSE(dirty[call.file]) << "a list renamed before its copy was synced";
      EXPECT_TRUE(checkpoint_since_copy) << "a list renamed before the rename was recorded";
      EXPECT_FALSE(dirty["KivorBID.pos"]) << "a list renamed before its record was synced";
      list_renamed = true;
      ++checks;
    }
    if (call.name == "rename" && call.second == "KivorBID.nr") counter_renamed = true;
    if (call.name == "unlink" && call.file == "vortash.exp") {
      for (const std::string file : {"vortash.imp", "KivorBID.nr", "KivorBID.pos", "Reply-To.log"}) {
        EXPECT_FALSE(dirty[file]) << "the export file deleted before " << file << " was synced";
      }
      for (const std::string& log : logs) EXPECT_FALSE(dirty[log]) << "the export deleted before " << log;
      EXPECT_FALSE(counter_renamed) << "the export deleted before the counter's folder was synced";
      EXPECT_FALSE(ofil_created) << "the export deleted before ofil's folder was synced";
      EXPECT_NE(std::string::npos, last_progress.find(" done=1 "))
          << "the export deleted before its progress was recorded as done";
      export_deleted = true;
      ++checks;
    }
    if (call.name == "unlink" && call.file == "KivorBID.pos") {
      EXPECT_TRUE(deletion_synced) << "the progress record removed before the export's deletion was synced";
      ++checks;
    }
  }
  EXPECT_TRUE(export_deleted);
  EXPECT_GT(checks, 10);
}

// The text after the two banner lines.
std::string after_banner(const std::string& err) {
  std::size_t at = err.find('\n');
  if (at != std::string::npos) at = err.find('\n', at + 1);
  return at == std::string::npos ? std::string() : err.substr(at + 1);
}

// An export file the run may not delete (its folder closed to the run's
// user) ends the run with status 1; the next run finds it done and sends
// nothing again.
TEST_F(InterruptionTest, ExportThatCannotBeDeletedIsNotSentAgain) {
  const fs::path dir = temp_.path() / "closed";
  make_mixed_bbs(dir);
  fs::create_directory(dir / "in");
  fs::rename(dir / "vortash.exp", dir / "in/vortash.exp");
  // As root the folder's rights would not count: the runs are made as nobody.
  uid_t user = static_cast<uid_t>(-1);
  if (::geteuid() == 0) {
    user = 65534;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      ASSERT_EQ(0, ::lchown(entry.path().c_str(), user, user));
    }
    ASSERT_EQ(0, ::chown(dir.c_str(), user, user));
    ASSERT_EQ(0, ::chown((dir / "in").c_str(), 0, 0));
    fs::permissions(temp_.path(), fs::perms::all, fs::perm_options::add);
    run_program_as_others();
  }
  fs::permissions(dir / "in", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  std::string err;
  int status = run_plain(dir, &err, user, {"-r", "in/vortash.exp"});
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(1, WEXITSTATUS(status)) << err;
  EXPECT_EQ("Could not delete in/vortash.exp\n\n", after_banner(err));
  const std::string sent = read_file(dir / "vortash.imp");
  EXPECT_EQ(18U, records_of(sent, "first run").size());  // all eight records' output
  for (int again = 0; again < 2; ++again) {
    status = run_plain(dir, &err, user, {"-r", "in/vortash.exp"});
    EXPECT_EQ(1, WEXITSTATUS(status)) << err;
    EXPECT_EQ("Could not delete in/vortash.exp\n\n", after_banner(err));
    EXPECT_EQ(sent, read_file(dir / "vortash.imp")) << "the records were sent again";
  }
  fs::permissions(dir / "in", fs::perms::owner_all, fs::perm_options::add);
}

// A fault in mid-run (a list log that cannot be opened) ends the run with
// status 2 at that record; once the sysop has mended it, the next run goes
// on at that record and sends none of the records before it again.
TEST_F(InterruptionTest, FaultInMidRunThenFixedRunSendsNothingTwice) {
  const fs::path clean = temp_.path() / "clean";
  make_mixed_bbs(clean);
  ASSERT_EQ(0, run_plain(clean));
  const fs::path dir = temp_.path() / "faulty";
  make_mixed_bbs(dir);
  fs::create_directory(dir / "OPEN.log");  // the fourth record's list log
  std::string err;
  int status = run_plain(dir, &err);
  EXPECT_EQ(2, WEXITSTATUS(status));
  EXPECT_EQ("Could not open ./OPEN.log to append\n\n", after_banner(err));
  EXPECT_EQ(9U, records_of(read_file(dir / "vortash.imp"), "run with the fault").size());  // records 1 to 3
  fs::remove(dir / "OPEN.log");
  status = run_plain(dir, &err);
  EXPECT_EQ(0, WEXITSTATUS(status)) << err;
  EXPECT_TRUE(after_banner(err).starts_with("Resuming vortash.exp at record 4 (offset ")) << err;
  expect_as_clean(dir, clean, "fault in mid-run, then a fixed run");
  EXPECT_EQ(read_file(clean / "vortash.imp"), read_file(dir / "vortash.imp"));
}

}  // namespace
}  // namespace vortash
