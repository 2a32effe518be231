// Fault injection: the program run as a child process in a fresh directory,
// against a full device, missing and blocked directories and huge export
// files. Each case pins the text on the error stream and the exit status, and
// checks that nothing is lost: after a fatal failure ifil is kept and the
// counter file is current; after a completed run every message reached ofil.

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "testing/file_bytes.h"

extern char** environ;

namespace vortash {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHname = "N0XBBS";

using testing::dos;
using testing::read_file;
using testing::write_file;

// Start-up prints a two-line banner in standard mode whose first line ends
// with "Release" and the release text; the texts under test follow it.
std::string without_banner(const std::string& err) {
  const std::size_t first_end = err.find('\n');
  if (first_end == std::string::npos) return err;
  std::string_view first(err.data(), first_end);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  if (!first.ends_with(std::string_view("Release " VORTASH_RELEASE))) return err;
  const std::size_t second_end = err.find('\n', first_end + 1);
  return second_end == std::string::npos ? std::string() : err.substr(second_end + 1);
}

struct ChildRun {
  int status = -1;        // exit status; -1 when a signal ended the program
  std::string err;        // the error stream, banner removed
  long peak_rss_kb = 0;   // the program's own peak resident size (VmHWM)
};

// VmHWM of a process, in KB; 0 when it cannot be read.
long peak_resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Lets the traced child run to its end. The child stops once after its exec
// and once more when it exits, before its memory is released: there its own
// peak resident size is read. (wait4's ru_maxrss would not do: it also counts
// the pages the child shared with this process at fork, so it can never read
// lower than the test's own resident size.)
int trace_to_exit(pid_t pid, long& peak_kb) {
  int wait_status = 0;
  if (::waitpid(pid, &wait_status, 0) != pid) return -1;
  if (!WIFSTOPPED(wait_status)) return wait_status;  // ended before its exec
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  for (;;) {
    if (::waitpid(pid, &wait_status, 0) != pid) return -1;
    if (WIFEXITED(wait_status) || WIFSIGNALED(wait_status)) return wait_status;
    long signal = 0;
    if (wait_status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      peak_kb = peak_resident_kb(pid);
    } else {
      signal = WSTOPSIG(wait_status);  // a signal for the child: deliver it
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(signal));
  }
}

struct RunOptions {
  std::vector<std::string> env;  // added to the environment, "NAME=value"
  bool measure_peak = false;     // trace the child to read its peak resident size
  // When not 0, no file the child writes may grow beyond this many bytes: a
  // write past it fails as it would on a full file system.
  rlim_t file_size_limit = 0;
};

// Runs the program in `dir` with `args` after its own path. The environment is
// the test's own less VTX, whose letters would change the options, plus
// `options.env`. stderr goes to `err_path`.
// Starts the program in `dir` with `args` after its own path. The environment
// is the test's own less VTX, whose letters would change the options, plus
// `options.env`. stderr goes to `err_path`. Returns the child's pid, or -1.
pid_t start_program(const fs::path& dir, const fs::path& err_path, const std::vector<std::string>& args,
                    const RunOptions& options) {
  const std::vector<std::string>& extra_env = options.env;
  std::vector<std::string> arg_text{VORTASH_BINARY};
  arg_text.insert(arg_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    const bool replaced = std::any_of(extra_env.begin(), extra_env.end(), [&](const std::string& x) {
      return std::string_view(x).substr(0, x.find('=')) == name;
    });
    if (name != "VTX" && !replaced) env_text.emplace_back(entry);
  }
  env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string dir_text = dir.string();
  const std::string err_text = err_path.string();
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return -1;
  }
  if (pid == 0) {
    const int err_fd = ::open(err_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (err_fd < 0 || null_fd < 0 || ::chdir(dir_text.c_str()) != 0) _exit(126);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(err_fd, 2);
    if (options.file_size_limit != 0) {
      // The failed write is reported as an error instead of ending the process.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{options.file_size_limit, options.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
    }
    if (options.measure_peak && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    ::execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// Waits for the program started as `pid` and reads what it reported.
ChildRun finish_program(pid_t pid, const fs::path& err_path, const RunOptions& options = {}) {
  ChildRun result;
  if (pid < 0) return result;
  int wait_status = 0;
  if (options.measure_peak) {
    wait_status = trace_to_exit(pid, result.peak_rss_kb);
  } else if (::waitpid(pid, &wait_status, 0) != pid) {
    wait_status = -1;
  }
  if (wait_status < 0) {
    ADD_FAILURE() << "waiting for the program failed";
    return result;
  }
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  result.err = without_banner(read_file(err_path));
  return result;
}

ChildRun run_program(const fs::path& dir, const fs::path& err_path,
                     const std::vector<std::string>& args, const RunOptions& options = {}) {
  return finish_program(start_program(dir, err_path, args, options), err_path, options);
}

// A fresh directory under the system's temporary directory, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vortash-faults-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// One list message from N9CALL, DOS text.
std::string list_message(std::string_view list, std::string_view subject = "Weekly net",
                         std::string_view sender = "N9CALL") {
  std::string text = "SP ";
  text.append(list).append(" @ N0XBBS < ").append(sender).append(" $BID7\n");
  text.append(subject).append("\n");
  text.append("From: ").append(sender).append("@BBS7\nSubject: ").append(subject).append("\n");
  text.append("\nNet tonight at eight.\n/EX\n");
  return dos(text);
}

// The records of an export file: each ends with "/EX" and its line end.
std::vector<std::string> records_of(const std::string& text) {
  std::vector<std::string> records;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find("\r\n/EX\r\n", start);
    if (end == std::string::npos) break;
    records.push_back(text.substr(start, end + 7 - start));
    start = end + 7;
  }
  EXPECT_EQ(start, text.size()) << "ofil ends inside a record";
  return records;
}

std::vector<std::string> send_lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& record : records_of(text)) lines.push_back(record.substr(0, record.find("\r\n")));
  return lines;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    use_directory("run");
  }

  // Later runs of the case go to a fresh directory `name`.
  void use_directory(const std::string& name) {
    dir_ = temp_.path() / name;
    fs::create_directories(dir_);
  }

  fs::path at(const std::string& relative) const { return dir_ / relative; }
  void put(const std::string& relative, std::string_view bytes) { write_file(at(relative), bytes); }
  std::string get(const std::string& relative) const { return read_file(at(relative)); }
  bool has(const std::string& relative) const { return fs::exists(fs::symlink_status(at(relative))); }
  void make_dir(const std::string& relative) { fs::create_directories(at(relative)); }

  ChildRun run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return run_program(dir_, temp_.path() / "stderr", args, options);
  }

  // sys/ with the list MYLIST of two members and the counter at 41.
  void standard_bbs() {
    make_dir("sys");
    put("sys/MYLIST.dst", dos("# weekly net\nN1CALL\nN2CALL@BBS1\n"));
    put("sys/KivorBID.nr", "41");
  }

  TempDir temp_;
  fs::path dir_;
};

// --- ofil that cannot be written or opened --------------------------------

TEST_F(FaultTest, FullDeviceAsOfilEndsRunAndKeepsInput) {
  standard_bbs();
  const std::string input = list_message("MYLIST") + list_message("MYLIST");
  put("vortash.exp", input);

  const ChildRun result = run({"-w", "/dev/full", kHname});

  EXPECT_EQ(1, result.status);
  EXPECT_EQ("Could not write /dev/full\n\n", result.err);
  EXPECT_EQ(input, get("vortash.exp"));
  // The two copies took their MIDs before the write failed; neither is given out again.
  EXPECT_EQ("43", get("sys/KivorBID.nr"));
  EXPECT_TRUE(has("vortash.tf1")) << "the work files stay as they are";
  EXPECT_FALSE(has("sys/Reply-To.log")) << "the failed message was recorded as processed";
}

// The default ofil as a link to a full device: the same failure, named by the
// path the program was given. Needs no option, so it runs with any start-up.
TEST_F(FaultTest, DefaultOfilOnFullDeviceEndsRunAndKeepsInput) {
  standard_bbs();
  const std::string input = list_message("MYLIST");
  put("vortash.exp", input);
  fs::create_symlink("/dev/full", at("vortash.imp"));

  const ChildRun result = run({kHname});

  EXPECT_EQ(1, result.status);
  EXPECT_EQ("Could not write vortash.imp\n\n", result.err);
  EXPECT_EQ(input, get("vortash.exp"));
  EXPECT_EQ("43", get("sys/KivorBID.nr"));
  EXPECT_FALSE(has("sys/Reply-To.log"));
}

TEST_F(FaultTest, OfilInMissingDirectoryEndsRunAndKeepsInput) {
  standard_bbs();
  const std::string input = list_message("MYLIST");
  put("vortash.exp", input);

  const ChildRun result = run({"-w", "nodir/out.imp", kHname});

  EXPECT_EQ(1, result.status);
  EXPECT_EQ("Could not open nodir/out.imp to append\n\n", result.err);
  EXPECT_EQ(input, get("vortash.exp"));
  EXPECT_EQ("41", get("sys/KivorBID.nr"));
  EXPECT_FALSE(has("nodir"));
}

// --- list logs, ddir and the counter file ---------------------------------

TEST_F(FaultTest, MissingLogDirectoryEndsRunWithStatus2) {
  standard_bbs();
  const std::string input = list_message("MYLIST");
  put("vortash.exp", input);

  const ChildRun result = run({"-l", "nolog", "-t-", kHname});

  EXPECT_EQ(2, result.status);
  EXPECT_EQ("Could not open nolog/MYLIST.log to append\n\n", result.err);
  EXPECT_EQ(input, get("vortash.exp"));
  EXPECT_EQ("41", get("sys/KivorBID.nr"));
  EXPECT_FALSE(has("vortash.imp")) << "nothing is written for a message whose set-up failed";
}

// A list log blocked on the second message: the first message's copies are
// complete in ofil and the counter file holds the MIDs they took.
TEST_F(FaultTest, ListLogBlockedOnLaterMessageLeavesCounterCurrent) {
  standard_bbs();
  put("sys/OTHER.dst", dos("N3CALL\n"));
  make_dir("OTHER.log");
  const std::string input = list_message("MYLIST") + list_message("OTHER");
  put("vortash.exp", input);

  const ChildRun result = run({"-t-", kHname});

  EXPECT_EQ(2, result.status);
  EXPECT_EQ("Could not open ./OTHER.log to append\n\n", result.err);
  EXPECT_EQ(input, get("vortash.exp"));
  EXPECT_EQ("43", get("sys/KivorBID.nr"));
  EXPECT_EQ((std::vector<std::string>{"S N1CALL < N9CALL $R002A-N0XBBS",
                                      "S N2CALL @ BBS1 < N9CALL $R002B-N0XBBS"}),
            send_lines_of(get("vortash.imp")));
}

// Without ddir every list message would be re-addressed to the list's own
// name: the run ends before anything is written.
TEST_F(FaultTest, MissingListDirectoryEndsRunBeforeAnything) {
  const std::string input = list_message("MYLIST") + list_message("MYLIST");
  put("vortash.exp", input);

  const ChildRun result = run({kHname});

  EXPECT_EQ(1, result.status);
  EXPECT_EQ("Could not open directory sys\n\n", result.err);
  EXPECT_EQ(input, get("vortash.exp"));
  EXPECT_EQ((std::set<std::string>{"vortash.exp"}), names_in(dir_));
}

// A counter file that cannot be read would restart the MIDs.
TEST_F(FaultTest, CounterBlockedByDirectoryEndsRunBeforeAnything) {
  standard_bbs();
  fs::remove(at("sys/KivorBID.nr"));
  make_dir("sys/KivorBID.nr");
  const std::string input = list_message("MYLIST");
  put("vortash.exp", input);

  const ChildRun result = run({kHname});

  EXPECT_EQ(1, result.status);
  EXPECT_EQ("Could not open sys/KivorBID.nr for reading\n\n", result.err);
  EXPECT_EQ(input, get("vortash.exp"));
  EXPECT_FALSE(has("vortash.imp"));
  EXPECT_TRUE(fs::is_directory(at("sys/KivorBID.nr")));
  EXPECT_EQ((std::set<std::string>{"KivorBID.lck", "KivorBID.nr", "MYLIST.dst"}), names_in(at("sys")));
}

// `text` with the dates of the copies left out (that of every Resent-Sender:
// line, and the date and time of every routing line): these runs go by the
// real clock, and two runs may fall in different seconds or minutes.
std::string without_dates(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    if (line.starts_with("Resent-Sender: ")) line = line.substr(0, line.find(" (")) + "\r\n";
    if (line.starts_with("R:") && line.size() > 13) line.replace(2, 11, "yymmdd/hhmm");
    out += line;
    at = end;
  }
  return out;
}

// The MID of every send line of `text`, as a number.
std::vector<unsigned long> mids_of(const std::string& text) {
  std::vector<unsigned long> mids;
  for (const std::string& line : send_lines_of(text)) {
    const std::size_t mid = line.find("$R");
    EXPECT_NE(std::string::npos, mid) << line;
    if (mid != std::string::npos) mids.push_back(std::stoul(line.substr(mid + 2, 4), nullptr, 16));
  }
  return mids;
}

// ofil on a file system that fills up: the run ends with nothing of the
// unfinished message in ofil (its lock still stood, so the BBS saw none of
// it), and the next run, with room again, does it again with the same MIDs:
// ofil ends as one clean run writes it, and no MID stands on two different
// copies.
TEST_F(FaultTest, FullFileSystemLeavesOnlyWholeRecordsInOfil) {
  const auto bbs = [this](const std::string& members) {
    make_dir("sys");
    put("sys/MYLIST.dst", dos(members));
    put("sys/KivorBID.nr", "41");
  };
  std::string members;
  for (int i = 0; i < 40; ++i) members += "N" + std::to_string(i) + "CALL@BBS1\n";
  bbs(members);
  const std::string input = list_message("MYLIST") + list_message("MYLIST");
  put("vortash.exp", input);

  RunOptions full;
  full.file_size_limit = 5000;  // room for some 20 copies
  const ChildRun first = run({kHname}, full);

  EXPECT_EQ(1, first.status);
  EXPECT_EQ("Could not write vortash.imp\n\n", first.err);
  EXPECT_EQ(input, get("vortash.exp"));
  EXPECT_EQ("", get("vortash.imp")) << "a part of the message cut short was left for the BBS";

  const ChildRun second = run({kHname});
  EXPECT_EQ(0, second.status) << second.err;
  EXPECT_EQ("Resuming vortash.exp at record 1 (offset 0)\n", second.err);
  const std::string all = get("vortash.imp");
  const std::vector<unsigned long> all_mids = mids_of(all);
  // Both messages, each to the 39 members other than the sender N9CALL, once.
  EXPECT_EQ(78U, all_mids.size());
  EXPECT_EQ(all_mids.size(), std::set<unsigned long>(all_mids.begin(), all_mids.end()).size())
      << "a MID was given out twice";

  use_directory("clean");
  bbs(members);
  put("vortash.exp", input);
  ASSERT_EQ(0, run({kHname}).status);
  EXPECT_EQ(without_dates(get("vortash.imp")), without_dates(all));
}

// A message work file that cannot be written whole would give every member a
// cut-off copy: the run ends before anything of the message reaches ofil.
TEST_F(FaultTest, FullFileSystemForTheMessageWorkFileEndsRun) {
  standard_bbs();
  const std::string body(20000, 'x');
  const std::string input = list_message("MYLIST", "Big") +
                            dos("SP MYLIST @ N0XBBS < N9CALL $BID8\nLong\n\n" + body + "\n/EX\n");
  put("vortash.exp", input);

  RunOptions full;
  full.file_size_limit = 16000;
  const ChildRun result = run({kHname}, full);

  EXPECT_EQ(2, result.status);
  EXPECT_EQ("Could not write vortash.tf1\n\n", result.err);
  EXPECT_EQ(input, get("vortash.exp"));
  EXPECT_EQ(2U, records_of(get("vortash.imp")).size()) << "only the first message's copies";
  EXPECT_EQ("43", get("sys/KivorBID.nr"));
}

// Two runs started at once in one BBS directory, both keeping the export file:
// the second waits for the first and then finds every record of the export
// file done, so together they send what one run sends, with no MID given out
// twice; two runs one after the other do the same.
TEST_F(FaultTest, TwoRunsAtOnceGiveUniqueMids) {
  make_dir("sys");
  std::string members;
  for (int i = 0; i < 50; ++i) members += "N" + std::to_string(i) + "CALL\n";
  put("sys/MYLIST.dst", dos(members));
  put("sys/KivorBID.nr", "41");
  std::string input;
  for (int i = 0; i < 40; ++i) input += list_message("MYLIST");
  put("vortash.exp", input);

  const fs::path err_a = temp_.path() / "stderr-a";
  const fs::path err_b = temp_.path() / "stderr-b";
  const pid_t a = start_program(dir_, err_a, {"-s", kHname}, {});
  const pid_t b = start_program(dir_, err_b, {"-s", kHname}, {});
  const ChildRun run_a = finish_program(a, err_a);
  const ChildRun run_b = finish_program(b, err_b);
  EXPECT_EQ(0, run_a.status) << run_a.err;
  EXPECT_EQ(0, run_b.status) << run_b.err;
  for (const ChildRun* r : {&run_a, &run_b}) {
    EXPECT_TRUE(r->err.empty() ||
                r->err == "Waiting for the run lock sys/KivorBID.lck, held by a run or by vortash-check edit\n")
        << r->err;
  }
  const std::string together = get("vortash.imp");
  const std::vector<unsigned long> mids = mids_of(together);
  EXPECT_EQ(40U * 49U, mids.size());  // every member but the sender N9CALL
  EXPECT_EQ(mids.size(), std::set<unsigned long>(mids.begin(), mids.end()).size());
  EXPECT_EQ("2001", get("sys/KivorBID.nr"));

  // The same two runs one after the other write the same records.
  use_directory("sequential");
  make_dir("sys");
  put("sys/MYLIST.dst", dos(members));
  put("sys/KivorBID.nr", "41");
  put("vortash.exp", input);
  ASSERT_EQ(0, run({"-s", kHname}).status);
  ASSERT_EQ(0, run({"-s", kHname}).status);
  EXPECT_EQ(send_lines_of(get("vortash.imp")), send_lines_of(together));
}

TEST_F(FaultTest, SignatureThatIsDirectoryAddsNothing) {
  standard_bbs();
  make_dir("sys/MYLIST.sgn");
  put("vortash.exp", list_message("MYLIST"));

  const ChildRun result = run({kHname});

  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.err);
  const std::vector<std::string> records = records_of(get("vortash.imp"));
  ASSERT_EQ(2U, records.size());
  for (const std::string& record : records) {
    EXPECT_TRUE(record.ends_with("\r\nNet tonight at eight.\r\n\r\n/EX\r\n")) << record;
  }
}

TEST_F(FaultTest, BlockedListCopyFileEndsSubscribeAndLeavesList) {
  standard_bbs();
  const std::string list = get("sys/MYLIST.dst");
  make_dir("sys/MYLIST.ds$");
  const std::string input = list_message("MYLIST", "SUBSCRIBE", "N7NEW");
  put("vortash.exp", input);

  const ChildRun result = run({kHname});

  EXPECT_EQ(1, result.status);
  EXPECT_EQ("Could not open sys/MYLIST.ds$ for writing\n\n", result.err);
  EXPECT_EQ(list, get("sys/MYLIST.dst"));
  EXPECT_EQ(input, get("vortash.exp"));
  EXPECT_EQ("41", get("sys/KivorBID.nr"));
  EXPECT_EQ("", has("vortash.imp") ? get("vortash.imp") : std::string())
      << "nothing of the request is in ofil";
}

// --- huge export files ----------------------------------------------------

// Deterministic bytes (xorshift64*), so a failure can be reproduced.
class Bytes {
 public:
  explicit Bytes(std::uint64_t seed) : state_(seed) {}
  unsigned char next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<unsigned char>((state_ * 0x2545F4914F6CDD1DULL) >> 56);
  }

 private:
  std::uint64_t state_;
};

constexpr std::size_t kMiB = 1024 * 1024;

// Whether the program under test runs under the address sanitizer (it is
// built with the same options as this test).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Peak resident size the program must stay under, whatever the input size; and
// how much more a huge input may take than a small one of the same shape.
constexpr long kPeakBoundKb = 64 * 1024;
constexpr long kGrowthBoundKb = 8 * 1024;

// Huge sizes in percent of the stated ones (100 MB of random bytes, a 50 MB
// line), from VORTASH_FAULTS_HUGE_PERCENT; 100 when unset.
std::size_t scaled(std::size_t bytes) {
  const char* percent = std::getenv("VORTASH_FAULTS_HUGE_PERCENT");
  if (percent == nullptr || *percent == '\0') return bytes;
  return bytes / 100 * static_cast<std::size_t>(std::strtoul(percent, nullptr, 10));
}

// Writes `size` bytes to `path` in fixed chunks, so that the test's own
// resident size, which the child's starts from, stays small.
template <typename Fill>
void write_generated(const fs::path& path, std::size_t size, Fill fill) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string chunk;
  std::size_t written = 0;
  while (written < size) {
    chunk.clear();
    fill(chunk, std::min<std::size_t>(64 * 1024, size - written), written);
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    written += chunk.size();
  }
  ASSERT_TRUE(out.good());
}

// Random bytes, with an end line and a list message to BLOCKS starting every
// MiB, so that the random text is scanned, logged and exploded as message
// bodies. Ctrl-Z is left out: it would end the export file at once.
void write_random_export(const fs::path& path, std::size_t size) {
  Bytes bytes(0x5EED1E55);
  std::size_t next_block = 0;
  int block = 0;
  write_generated(path, size, [&](std::string& chunk, std::size_t want, std::size_t offset) {
    while (chunk.size() < want) {
      if (offset + chunk.size() == next_block) {
        chunk += "\r\n/EX\r\nSP BLOCKS @ N0XBBS < N9CALL $BID" + std::to_string(block) +
                 "\r\nRandom block " + std::to_string(block) + "\r\n";
        ++block;
        next_block += kMiB;
        continue;
      }
      unsigned char c = bytes.next();
      if (c == 26) c = 'Z';
      chunk += static_cast<char>(c);
    }
  });
}

// One line of `size` bytes and no line end: a list message to MYLIST whose send
// line, subject and text are pieces of that one line.
void write_single_line_export(const fs::path& path, std::size_t size) {
  const std::string start = "SP MYLIST @ N0XBBS < N9CALL $BID1 ";
  write_generated(path, size, [&](std::string& chunk, std::size_t want, std::size_t offset) {
    if (offset == 0) chunk = start;
    while (chunk.size() < want) chunk += static_cast<char>('A' + (offset + chunk.size()) % 26);
  });
}

// How often `needle` occurs in the file, read in chunks into one buffer that
// is reused, so that the test's own resident size stays small.
std::size_t count_in_file(const fs::path& path, const std::string& needle) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  text.reserve(kMiB + needle.size());
  std::vector<char> buffer(kMiB);
  std::size_t count = 0;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    text.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
      ++count;
    }
    // The tail kept for the next chunk is shorter than the needle, so no
    // match is counted twice.
    const std::size_t keep = std::min(text.size(), needle.size() - 1);
    text.erase(0, text.size() - keep);
  }
  return count;
}

bool file_ends_with(const fs::path& path, std::string_view tail) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const auto size = static_cast<std::size_t>(in.tellg());
  if (size < tail.size()) return false;
  in.seekg(static_cast<std::streamoff>(size - tail.size()));
  std::string end(tail.size(), '\0');
  in.read(end.data(), static_cast<std::streamsize>(end.size()));
  return end == tail;
}

class HugeExportTest : public FaultTest {
 protected:
  // A run whose peak resident size is measured. Under the address sanitizer
  // the child's allocator keeps freed memory for a while, so a small
  // quarantine keeps the peak a measure of the program; and the leak check,
  // which cannot run in a traced process, is left to the other cases.
  RunOptions measured() const {
    RunOptions options;
    options.measure_peak = true;
    if (kSanitized) {
      const char* current = std::getenv("ASAN_OPTIONS");
      const std::string before = current != nullptr ? std::string(current) + ":" : std::string();
      options.env.push_back("ASAN_OPTIONS=" + before +
                            "quarantine_size_mb=1:thread_local_quarantine_size_kb=64:detect_leaks=0");
    }
    return options;
  }

  void bbs_for_huge_runs() {
    make_dir("sys");
    put("sys/BLOCKS.dst", dos("N1CALL\n"));
    put("sys/MYLIST.dst", dos("N1CALL\nN2CALL@BBS1\n"));
  }

  void expect_flat(const ChildRun& small, const ChildRun& huge) {
    ASSERT_GT(small.peak_rss_kb, 0) << "the peak resident size could not be read";
    EXPECT_LT(huge.peak_rss_kb, kPeakBoundKb) << "peak resident size in KB";
    EXPECT_LE(huge.peak_rss_kb, small.peak_rss_kb + kGrowthBoundKb)
        << "peak resident size grows with the input: " << small.peak_rss_kb << " KB for 1 MB, "
        << huge.peak_rss_kb << " KB for the huge input";
  }
};

TEST_F(HugeExportTest, RandomBytesRunToEndInFlatMemory) {
  const std::size_t huge_size = scaled(100 * 1000 * 1000);
  ChildRun runs[2];
  const std::size_t sizes[2] = {kMiB, huge_size};
  for (int i = 0; i < 2; ++i) {
    use_directory(i == 0 ? "small" : "huge");
    bbs_for_huge_runs();
    write_random_export(at("vortash.exp"), sizes[i]);
    runs[i] = run({"-t-", kHname}, measured());
    ASSERT_EQ(0, runs[i].status) << runs[i].err;
  }
  expect_flat(runs[0], runs[1]);

  // Every block's message reached its member, and the last record is whole.
  const std::size_t blocks = (huge_size + kMiB - 1) / kMiB;
  EXPECT_EQ(blocks, count_in_file(at("vortash.imp"), "\r\nTo: N1CALL\r\n"));
  EXPECT_TRUE(file_ends_with(at("vortash.imp"), "\r\n/EX\r\n"));
  EXPECT_FALSE(has("vortash.exp"));
}

TEST_F(HugeExportTest, SingleHugeLineRunsToEndInFlatMemory) {
  const std::size_t huge_size = scaled(50 * 1000 * 1000);
  ChildRun runs[2];
  const std::size_t sizes[2] = {kMiB, huge_size};
  for (int i = 0; i < 2; ++i) {
    use_directory(i == 0 ? "small" : "huge");
    bbs_for_huge_runs();
    write_single_line_export(at("vortash.exp"), sizes[i]);
    runs[i] = run({"-t-", kHname}, measured());
    ASSERT_EQ(0, runs[i].status) << runs[i].err;
    EXPECT_EQ("", runs[i].err);
  }
  expect_flat(runs[0], runs[1]);

  // Both members got the whole line: two records, each as long as the line.
  EXPECT_EQ(2U, count_in_file(at("vortash.imp"), "\r\n/EX\r\n"));
  EXPECT_TRUE(file_ends_with(at("vortash.imp"), "\r\n/EX\r\n"));
  EXPECT_GT(fs::file_size(at("vortash.imp")), 2 * (huge_size - 1024));
  EXPECT_GE(fs::file_size(at("MYLIST.log")), huge_size) << "the list log holds the whole record";
}

}  // namespace
}  // namespace vortash
