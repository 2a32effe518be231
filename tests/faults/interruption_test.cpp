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

#include "testing/child_process.h"
#include "testing/file_bytes.h"
#include "testing/mixed_bbs.h"
#include "testing/temp_dir.h"

namespace vortash {
namespace {

namespace fs = std::filesystem;

using testing::accepted_by_bbs;
using testing::dos;
using testing::find_program;
using testing::frozen_clock_environment;
using testing::is_send_line;
using testing::kFaketimeLibrary;
using testing::make_mixed_bbs;
using testing::make_next_export;
using testing::MidClash;
using testing::output_record;
using testing::OutputRecord;
using testing::program_environment;
using testing::read_file;
using testing::spawn_in;
using testing::SpawnOptions;
using testing::traced_command;
using testing::wait_for;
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
    OutputRecord record = output_record(ofil.substr(start, end + 7 - start));
    start = end + 7;
    if (!is_send_line(record.text.substr(0, record.text.find("\r\n")))) {
      ADD_FAILURE() << where << ": a record does not begin with a send line: " << record.text.substr(0, 120);
    }
    records.push_back(std::move(record));
  }
  return records;
}

// What the BBS keeps of ofil: each record whose MID it has not seen before.
// Fails the test when one MID stands on two different records.
std::vector<OutputRecord> accepted_by_bbs(const std::vector<OutputRecord>& records, const std::string& where) {
  std::vector<MidClash> clashes;
  std::vector<OutputRecord> accepted = testing::accepted_by_bbs(records, &clashes);
  for (const MidClash& clash : clashes) {
    ADD_FAILURE() << where << ": MID " << clash.first->mid << " stands on two different records:\n"
                  << clash.first->text.substr(0, 200) << "\n---\n"
                  << clash.second->text.substr(0, 200);
  }
  return accepted;
}

class InterruptionTest : public ::testing::Test {
 protected:
  // Every run this suite kills would leave the clock library's two files in
  // /dev/shm behind: the suite removes those made since it began.
  static void SetUpTestSuite() { suite_start_ = fs::file_time_type::clock::now() - std::chrono::seconds(1); }
  static void TearDownTestSuite() { testing::remove_clock_leftovers(suite_start_); }
  static inline fs::file_time_type suite_start_;

  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    strace_ = find_program("strace");
    if (::access(kFaketimeLibrary, R_OK) != 0)
      GTEST_SKIP() << "libfaketime (Debian package faketime) is missing";
  }

  std::vector<std::string> environment() const { return frozen_clock_environment(); }
  std::vector<std::string> program_env() const { return program_environment(); }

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
    SpawnOptions options;
    options.user = user;
    const int status = wait_for(spawn_in(dir, args, program_env(), err_path, options));
    if (err != nullptr) *err = read_file(err_path);
    return status;
  }

  // Runs the program under strace in `dir` with `strace_args` before it.
  int run_traced(const fs::path& dir, const std::vector<std::string>& strace_args) {
    const fs::path err_path = dir.parent_path() / (dir.filename().string() + ".err");
    return wait_for(spawn_in(dir, traced_command(strace_, strace_args, program_args()), environment(), err_path));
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
      // The next run comes as cron runs it: when there is an export file or
      // its lock. Whatever it leaves, no lock stands without an export file:
      // the BBS would hold every list message back, and no run would come.
      std::string err;
      if (fs::exists(dir / "vortash.exp") || fs::exists(dir / "vortash.lck")) {
        const int again = run_plain(dir, &err);
        ASSERT_TRUE(WIFEXITED(again) && WEXITSTATUS(again) == 0) << where << ": the run after it: " << err;
        if (err.find("Resuming vortash.exp") != std::string::npos) ++resumed;
      }
      ASSERT_FALSE(fs::exists(dir / "vortash.lck") && !fs::exists(dir / "vortash.exp"))
          << where << ": a lock without an export file is left: " << err;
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
  SpawnOptions options;
  options.err_fd = pipe_ends[1];
  const pid_t pid = spawn_in(dir, program_args(), program_env(), fs::path(), options);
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
// deletion is synced. ofil is written only under an import lock that is on
// disk, and the lock goes only once ofil and the logs are synced and a
// checkpoint has been written after ofil's last write.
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
  bool lock_made = false;     // the import lock stands
  bool lock_on_disk = false;  // and is on disk
  bool checkpoint_since_output = true;
  int blocks = 0;
  int checks = 0;
  for (const TracedCall& call : calls) {
    const bool is_write = call.name == "write" || call.name == "pwrite64";
    if (is_write && !call.file.empty()) {
      if (call.file == "vortash.imp") {
        EXPECT_FALSE(dirty["KivorBID.nr"]) << "ofil written with MIDs the counter file does not hold on disk";
        EXPECT_TRUE(lock_made && lock_on_disk) << "ofil written without an import lock on disk: " << call.line;
        checkpoint_since_output = false;
        EXPECT_FALSE(list_renamed) << "a list replaced, its folder not synced before the next output";
        ++checks;
      }
      if (call.file == "KivorBID.pos") {
        last_progress = call.text;
        if (call.text.starts_with("VORTASH-PROGRESS ")) {
          EXPECT_FALSE(dirty["vortash.imp"]) << "a checkpoint before ofil was synced";
          EXPECT_FALSE(dirty["KivorBID.nr"]) << "a checkpoint before the counter was synced";
          checkpoint_since_copy = true;
          checkpoint_since_output = true;
          ++checks;
        }
      }
      if (call.file.ends_with(".ds$")) checkpoint_since_copy = false;
      if (call.file.ends_with(".log")) logs.insert(call.file);
      dirty[call.file] = true;
    }
    if ((call.name == "fsync" || call.name == "fdatasync") && !call.file.empty()) {
      dirty[call.file] = false;
      if (lock_made && (call.file == "vortash.lck" || call.file == dir.filename().string())) lock_on_disk = true;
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
    if (call.name == "openat" && call.file == "vortash.lck" && call.line.find("O_CREAT") != std::string::npos &&
        call.line.find("= -1") == std::string::npos) {
      lock_made = true;
      lock_on_disk = false;
    }
    if (call.name == "unlink" && call.file == "vortash.lck" && lock_made) {
      EXPECT_FALSE(dirty["vortash.imp"]) << "the import lock removed before ofil was synced";
      EXPECT_FALSE(dirty["Reply-To.log"]) << "the import lock removed before Reply-To.log was synced";
      for (const std::string& log : logs) EXPECT_FALSE(dirty[log]) << "the import lock removed before " << log;
      EXPECT_TRUE(checkpoint_since_output) << "the import lock removed before a checkpoint after ofil's writes";
      lock_made = false;
      ++blocks;
      ++checks;
    }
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
  EXPECT_GT(blocks, 0);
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
