// End-to-end cases: every folder under tests/e2e/cases/ is one run of the built
// program on a BBS directory, with the clock frozen by libfaketime, compared
// whole with the directory expected after the run, its standard error and
// standard output texts and its exit status. The case format is described in
// tests/e2e/README.md.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kFaketimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
constexpr const char* kDateProgram = "/bin/date";
constexpr auto kRunTimeout = std::chrono::seconds(60);

// Sanitizer settings of the test run that the child inherits, so an ASan build
// runs its cases with the same options.
constexpr const char* kInheritedVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                                               "ASAN_SYMBOLIZER_PATH"};
// Variables the runner sets itself; a case may not set them.
constexpr const char* kRunnerVariables[] = {"LD_PRELOAD",          "FAKETIME",
                                            "FAKETIME_FMT",        "FAKETIME_DONT_RESET",
                                            "FAKETIME_DISABLE_SHM", "ASAN_OPTIONS"};

fs::path cases_root() { return fs::path(VORTASH_SOURCE_DIR) / "tests" / "e2e" / "cases"; }
fs::path texts_root() { return fs::path(VORTASH_SOURCE_DIR) / "tests" / "e2e" / "texts"; }

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits at LF; a final LF ends the last line and does not open another.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    lines.emplace_back(text.substr(0, lf));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

// A line as a reader can see it: control bytes, CR included, and bytes of 128
// and above as escapes.
std::string visible(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte >= 0x7f) {
      constexpr const char* kHex = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    } else {
      out += ch;
    }
  }
  return "\"" + out + "\"";
}

// The first line where two texts differ, with both lines, or "" when equal.
std::string first_difference(std::string_view expected, std::string_view actual) {
  if (expected == actual) return "";
  // Keep each line's LF so that a missing last line end shows as a difference.
  auto lines_of = [](std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
      const std::size_t lf = text.find('\n');
      const std::size_t length = lf == std::string_view::npos ? text.size() : lf + 1;
      lines.push_back(text.substr(0, length));
      text.remove_prefix(length);
    }
    return lines;
  };
  const auto want = lines_of(expected);
  const auto got = lines_of(actual);
  std::size_t line = 0;
  while (line < want.size() && line < got.size() && want[line] == got[line]) ++line;
  std::ostringstream out;
  out << "first difference at line " << line + 1 << ":\n    expected: "
      << (line < want.size() ? visible(want[line]) : "(end of file)")
      << "\n    actual:   " << (line < got.size() ? visible(got[line]) : "(end of file)");
  return out.str();
}

// ---------------------------------------------------------------------------
// Case files

struct Case {
  std::string name;
  fs::path dir;
  std::string program_name;
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> environment;
  std::time_t frozen_time = 0;
  std::string frozen_time_text;
  std::string expected_stderr;
  std::string expected_stdout;  // empty unless the case has a file stdout
  int expected_status = 0;
  std::vector<std::string> read_only;  // paths below the run directory made read-only
};

// "YYYY-MM-DD hh:mm:ss UTC" as seconds since the epoch.
std::optional<std::time_t> parse_utc_time(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  if (text.size() != 23 || text.substr(19) != " UTC") return std::nullopt;
  auto number = [&](std::size_t at, std::size_t length, int& value) {
    const char* first = text.data() + at;
    const auto [end, error] = std::from_chars(first, first + length, value);
    return error == std::errc() && end == first + length;
  };
  std::tm tm{};
  int year = 0;
  int month = 0;
  if (!number(0, 4, year) || text[4] != '-' || !number(5, 2, month) || text[7] != '-' ||
      !number(8, 2, tm.tm_mday) || text[10] != ' ' || !number(11, 2, tm.tm_hour) ||
      text[13] != ':' || !number(14, 2, tm.tm_min) || text[16] != ':' ||
      !number(17, 2, tm.tm_sec)) {
    return std::nullopt;
  }
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  std::tm check = tm;
  const std::time_t seconds = timegm(&check);
  if (check.tm_mday != tm.tm_mday || check.tm_mon != tm.tm_mon || check.tm_hour != tm.tm_hour ||
      check.tm_min != tm.tm_min || check.tm_sec != tm.tm_sec) {
    return std::nullopt;  // no such date, such as 30 February
  }
  return seconds;
}

// Expands every line of the form {{name}} into the text of tests/e2e/texts/name.
bool expand_texts(std::string_view text, std::string& out, std::string& error) {
  out.clear();
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::size_t length = lf == std::string_view::npos ? text.size() : lf + 1;
    const std::string_view line = text.substr(0, lf == std::string_view::npos ? length : lf);
    if (line.size() > 4 && line.starts_with("{{") && line.ends_with("}}")) {
      const std::string name(line.substr(2, line.size() - 4));
      const auto shared = read_file(texts_root() / name);
      if (!shared) {
        error = "the case names the shared text " + name + ", but tests/e2e/texts/" + name +
                " cannot be read";
        return false;
      }
      out += *shared;
    } else {
      out += text.substr(0, length);
    }
    text.remove_prefix(length);
  }
  return true;
}

bool load_case(const fs::path& dir, Case& c, std::string& error) {
  c.name = dir.filename().string();
  c.dir = dir;
  for (const char* required : {"before", "after"}) {
    if (!fs::is_directory(dir / required)) {
      error = std::string("missing folder ") + required + "/";
      return false;
    }
  }

  const auto args = read_file(dir / "args");
  if (!args) {
    error = "missing file args";
    return false;
  }
  const std::vector<std::string> arg_lines = split_lines(*args);
  if (arg_lines.empty() || arg_lines[0].empty() ||
      arg_lines[0].find('/') != std::string::npos) {
    error = "the first line of args must be the program name, without a directory";
    return false;
  }
  c.program_name = arg_lines[0];
  c.arguments.assign(arg_lines.begin() + 1, arg_lines.end());

  if (const auto env = read_file(dir / "env")) {
    for (const std::string& line : split_lines(*env)) {
      if (line.empty() || line[0] == '#') continue;
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos || equals == 0) {
        error = "env line without VAR=VALUE: " + line;
        return false;
      }
      const std::string variable = line.substr(0, equals);
      for (const char* reserved : kRunnerVariables) {
        if (variable == reserved) {
          error = "env may not set " + variable + ": the runner sets it";
          return false;
        }
      }
      c.environment.emplace_back(variable, line.substr(equals + 1));
    }
  }

  const auto time_text = read_file(dir / "time");
  const auto frozen = time_text ? parse_utc_time(*time_text) : std::nullopt;
  if (!frozen) {
    error = "file time must hold the frozen time as YYYY-MM-DD hh:mm:ss UTC";
    return false;
  }
  c.frozen_time = *frozen;
  c.frozen_time_text = split_lines(*time_text)[0];

  const auto stderr_text = read_file(dir / "stderr");
  if (!stderr_text) {
    error = "missing file stderr (empty when nothing is expected)";
    return false;
  }
  if (!expand_texts(*stderr_text, c.expected_stderr, error)) return false;
  if (const auto stdout_text = read_file(dir / "stdout")) {
    if (!expand_texts(*stdout_text, c.expected_stdout, error)) return false;
  }

  if (const auto read_only = read_file(dir / "read-only")) {
    for (const std::string& line : split_lines(*read_only)) {
      if (!line.empty()) c.read_only.push_back(line);
    }
  }

  const auto status_text = read_file(dir / "status");
  std::string status = status_text ? split_lines(*status_text).front() : "";
  const auto [end, parsed] =
      std::from_chars(status.data(), status.data() + status.size(), c.expected_status);
  if (status.empty() || parsed != std::errc() || end != status.data() + status.size()) {
    error = "file status must hold the exit status as a decimal number";
    return false;
  }
  return true;
}

// The built program a case's program name starts: vortash-check for its own
// name, the exploder for every other.
fs::path program_binary(const std::string& program_name) {
  return program_name == "vortash-check" ? fs::path(VORTASH_CHECK_BINARY)
                                         : fs::path(VORTASH_BINARY);
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(cases_root(), ec)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------------------
// Frozen clock

const std::string* value_of(const Case& c, std::string_view variable) {
  for (const auto& [name, value] : c.environment) {
    if (name == variable) return &value;
  }
  return nullptr;
}

// Runs `body` with TZ as the child will have it (nullptr: unset).
template <typename Body>
auto with_zone(const std::string* tz, Body body) {
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> saved_value =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  if (tz) {
    setenv("TZ", tz->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  auto result = body();
  if (saved_value) {
    setenv("TZ", saved_value->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  return result;
}

// The FAKETIME value that stops the child's clock at `instant`. libfaketime
// reads an absolute FAKETIME as the child's local time, so the instant is
// written in the zone the child's TZ gives. An instant whose local time the
// zone also shows at another instant (the hour repeated when summer time ends)
// is refused, since the child could take either.
std::optional<std::string> faketime_value(std::time_t instant, const std::string* tz) {
  return with_zone(tz, [&]() -> std::optional<std::string> {
    auto wall_clock = [](std::time_t t) -> std::optional<std::string> {
      std::tm local{};
      if (localtime_r(&t, &local) == nullptr) return std::nullopt;
      char text[32];
      if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return std::nullopt;
      return std::string(text);
    };
    const auto wall = wall_clock(instant);
    if (!wall) return std::nullopt;
    // Zones shift their clocks by at most a few hours, in steps of 15 minutes.
    for (std::time_t shift = 15 * 60; shift <= 3 * 3600; shift += 15 * 60) {
      if (wall_clock(instant - shift) == wall || wall_clock(instant + shift) == wall) {
        return std::nullopt;
      }
    }
    return wall;
  });
}

// True iff the machine's own zone (TZ unset) keeps UTC at `instant`, under
// the name UTC (the date text shows the zone's name: GMT would differ).
bool machine_zone_is_utc(std::time_t instant) {
  return with_zone(nullptr, [&] {
    std::tm local{};
    localtime_r(&instant, &local);
    return local.tm_gmtoff == 0 && local.tm_zone != nullptr &&
           std::string_view(local.tm_zone) == "UTC";
  });
}

// ---------------------------------------------------------------------------
// Child process

struct RunResult {
  int status = -1;       // exit status, or -1 when the child did not exit normally
  std::string failure;   // why the child did not exit normally
  std::string out;
  std::string err;
};

// Starts `program` with `argv` and exactly `env` in `cwd`, standard input from
// /dev/null, and collects its output and exit status.
RunResult run_child(const fs::path& program, const std::vector<std::string>& argv,
                    const std::vector<std::string>& env, const fs::path& cwd,
                    const fs::path& scratch) {
  RunResult result;
  const fs::path out_path = scratch / "stdout";
  const fs::path err_path = scratch / "stderr";
  std::vector<char*> argv_c;
  for (const std::string& a : argv) argv_c.push_back(const_cast<char*>(a.c_str()));
  argv_c.push_back(nullptr);
  std::vector<char*> env_c;
  for (const std::string& e : env) env_c.push_back(const_cast<char*>(e.c_str()));
  env_c.push_back(nullptr);
  const std::string program_text = program.string();
  const std::string cwd_text = cwd.string();
  const std::string out_text = out_path.string();
  const std::string err_text = err_path.string();

  const pid_t pid = fork();
  if (pid < 0) {
    result.failure = std::string("fork failed: ") + std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
        dup2(err, 2) < 0 || chdir(cwd_text.c_str()) != 0) {
      _exit(126);
    }
    execve(program_text.c_str(), argv_c.data(), env_c.data());
    constexpr char kNotStarted[] = "e2e runner: execve failed\n";
    (void)!write(2, kNotStarted, sizeof kNotStarted - 1);
    _exit(127);
  }

  const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
  int wait_status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &wait_status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      result.failure = std::string("waitpid failed: ") + std::strerror(errno);
      return result;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      result.failure = "did not end within 60 seconds and was killed";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (result.failure.empty()) {
    if (WIFEXITED(wait_status)) {
      result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
      result.failure = "ended by signal " + std::to_string(WTERMSIG(wait_status));
    }
  }
  result.out = read_file(out_path).value_or("");
  result.err = read_file(err_path).value_or("");
  return result;
}

// The environment of a case's child: the case's own variables, the frozen
// clock, and the sanitizer settings of this test run.
std::vector<std::string> child_environment(const Case& c, const std::string& faketime) {
  std::vector<std::string> env;
  for (const auto& [name, value] : c.environment) env.push_back(name + "=" + value);
  env.push_back(std::string("LD_PRELOAD=") + kFaketimeLibrary);
  env.push_back("FAKETIME=" + faketime);
  env.push_back("FAKETIME_DONT_RESET=1");
  // No shared memory segment of the clock library: a process killed elsewhere
  // leaves its segment behind, and a case whose process gets the same id would
  // fail to start the clock.
  env.push_back("FAKETIME_DISABLE_SHM=1");
  // An ASan build refuses to start when libfaketime is preloaded before its
  // runtime unless the link-order check is off.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                "verify_asan_link_order=0");
  for (const char* inherited : kInheritedVariables) {
    if (std::string_view(inherited) == "ASAN_OPTIONS") continue;
    if (const char* value = std::getenv(inherited)) env.push_back(inherited + ("=" + std::string(value)));
  }
  return env;
}

// ---------------------------------------------------------------------------
// Directory trees

struct TreeEntry {
  char kind = 'f';  // 'f' file, 'd' directory, 'l' symbolic link, '?' other
  std::string content;  // file bytes or link target
};

std::map<std::string, TreeEntry> read_tree(const fs::path& root) {
  std::map<std::string, TreeEntry> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    TreeEntry entry;
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) {
      entry.kind = 'l';
      entry.content = fs::read_symlink(path).string();
    } else if (fs::is_directory(status)) {
      entry.kind = 'd';
    } else if (fs::is_regular_file(status)) {
      entry.content = read_file(path).value_or("");
    } else {
      entry.kind = '?';
    }
    // Taken lexically: fs::relative would follow a link to its target and
    // key the link by the target's path.
    tree.emplace(path.lexically_relative(root).generic_string(), std::move(entry));
  }
  return tree;
}

const char* kind_name(char kind) {
  switch (kind) {
    case 'f': return "a file";
    case 'd': return "a directory";
    case 'l': return "a symbolic link";
    default: return "a special file";
  }
}

// An after/ file that holds only the line {{any}} stands for a file whose
// bytes vary from run to run (the progress record names inodes and the boot
// id): it must be there, whatever it holds.
bool is_any_content(std::string_view content) {
  return content == "{{any}}\n" || content == "{{any}}\r\n" || content == "{{any}}";
}

// Every path where the trees differ, and for the first of them what differs.
std::string compare_trees(const std::map<std::string, TreeEntry>& expected,
                          const std::map<std::string, TreeEntry>& actual) {
  std::vector<std::string> paths;
  for (const auto& [path, entry] : expected) paths.push_back(path);
  for (const auto& [path, entry] : actual) {
    if (!expected.contains(path)) paths.push_back(path);
  }
  std::sort(paths.begin(), paths.end());

  std::ostringstream listing;
  std::string detail;
  for (const std::string& path : paths) {
    const auto want = expected.find(path);
    const auto got = actual.find(path);
    std::string what;
    std::string why;
    if (got == actual.end()) {
      what = "missing";
      why = path + " is missing after the run";
    } else if (want == expected.end()) {
      what = "extra";
      why = path + " should not exist after the run (" + kind_name(got->second.kind) + ")";
    } else if (want->second.kind != got->second.kind) {
      what = "differs";
      why = path + " should be " + kind_name(want->second.kind) + ", but is " +
            kind_name(got->second.kind);
    } else if (want->second.content != got->second.content &&
               !(want->second.kind == 'f' && is_any_content(want->second.content))) {
      what = "differs";
      why = want->second.kind == 'l'
                ? path + " links to " + visible(got->second.content) + ", expected " +
                      visible(want->second.content)
                : path + ": " + first_difference(want->second.content, got->second.content);
    } else {
      continue;
    }
    listing << "  " << what << ": " << path << "\n";
    if (detail.empty()) detail = why;
  }
  if (detail.empty()) return "";
  return "files that differ from after/:\n" + listing.str() + detail;
}

// ---------------------------------------------------------------------------
// The test

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "vortash-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    if (keep_) {
      std::cerr << "work directory kept: " << path_.string() << "\n";
    } else {
      std::error_code ec;
      fs::remove_all(path_, ec);
    }
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  void keep() { keep_ = true; }

 private:
  fs::path path_;
  bool keep_ = false;
};

class EndToEnd : public ::testing::TestWithParam<std::string> {};

TEST_P(EndToEnd, Case) {
  Case c;
  std::string error;
  ASSERT_TRUE(load_case(cases_root() / GetParam(), c, error)) << "case " << GetParam() << ": " << error;

  const std::string* tz = value_of(c, "TZ");
  if (tz == nullptr && !machine_zone_is_utc(c.frozen_time)) {
    GTEST_SKIP() << "the case leaves TZ unset, so its local time is this machine's zone, "
                    "which is not UTC (by that name) at "
                 << c.frozen_time_text;
  }
  const auto faketime = faketime_value(c.frozen_time, tz);
  ASSERT_TRUE(faketime) << "the local time of TZ " << (tz ? *tz : "(unset)") << " names "
                        << c.frozen_time_text << " ambiguously; choose another time";

  ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty()) << "cannot create a temporary directory";
  const fs::path run_dir = scratch.path() / "run";
  const fs::path bin_dir = scratch.path() / "bin";
  fs::create_directories(bin_dir);
  fs::copy(c.dir / "before", run_dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  for (const std::string& path : c.read_only) {
    fs::permissions(run_dir / path,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  const fs::path program = bin_dir / c.program_name;
  fs::create_symlink(program_binary(c.program_name), program);
  const std::vector<std::string> env = child_environment(c, *faketime);

  // The clock the case's child will see, read through the same environment.
  const RunResult clock = run_child(kDateProgram, {"date", "+%s"}, env, run_dir, scratch.path());
  ASSERT_EQ(std::to_string(c.frozen_time) + "\n", clock.out)
      << "libfaketime does not stop the clock at " << c.frozen_time_text << " (FAKETIME="
      << *faketime << "): " << clock.err;

  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  const RunResult run = run_child(program, argv, env, run_dir, scratch.path());

  bool passed = true;
  if (!run.failure.empty()) {
    ADD_FAILURE() << "the program " << run.failure << "\nstandard error:\n" << run.err;
    passed = false;
  } else if (run.status != c.expected_status) {
    ADD_FAILURE() << "exit status " << run.status << ", expected " << c.expected_status
                  << "\nstandard error:\n" << run.err;
    passed = false;
  }
  if (run.err != c.expected_stderr) {
    ADD_FAILURE() << "standard error differs from the file stderr: "
                  << first_difference(c.expected_stderr, run.err);
    passed = false;
  }
  if (run.out != c.expected_stdout) {
    ADD_FAILURE() << "standard output differs from the file stdout (none: empty): "
                  << first_difference(c.expected_stdout, run.out);
    passed = false;
  }
  const std::string tree = compare_trees(read_tree(c.dir / "after"), read_tree(run_dir));
  if (!tree.empty()) {
    ADD_FAILURE() << tree;
    passed = false;
  }
  if (!passed) scratch.keep();
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, ::testing::ValuesIn(case_names()), test_name);

// The runner's own clock: the frozen instant is the same UTC second in every
// zone a case may set, and it stands still while the child runs.
TEST(EndToEndClock, FrozenInstantIsTheSameUtcSecondInEveryZone) {
  const std::time_t instant = 795193320;  // 1995-03-14 15:02:00 UTC
  for (const char* zone : {"EST5EDT,M4.1.0,M10.5.0", "UTC0", "CET-1", "Z", "", "NST3:30NDT"}) {
    const std::string tz = zone;
    Case c;
    c.environment.emplace_back("TZ", tz);
    const auto faketime = faketime_value(instant, &tz);
    ASSERT_TRUE(faketime) << "TZ " << tz;
    ScratchDir scratch;
    // One zone is read twice across a pause, to see that the clock stands still.
    const bool pause = tz.starts_with("EST");
    const std::string script =
        pause ? "/bin/date +%s; /bin/sleep 1.1; /bin/date +%s" : "/bin/date +%s";
    const RunResult clock = run_child("/bin/sh", {"sh", "-c", script},
                                      child_environment(c, *faketime), scratch.path(),
                                      scratch.path());
    EXPECT_EQ(pause ? "795193320\n795193320\n" : "795193320\n", clock.out)
        << "TZ " << tz << ": " << clock.err;
  }
}

TEST(EndToEndClock, RefusesAnInstantThatTheZoneRepeats) {
  const std::string tz = "EST5EDT,M4.1.0,M10.5.0";
  // 1995-10-29 05:30 UTC is 01:30 EDT; an hour later it is 01:30 EST again.
  EXPECT_FALSE(faketime_value(814944600, &tz));
  EXPECT_FALSE(faketime_value(814948200, &tz));
  EXPECT_EQ("1995-10-29 00:30:00", faketime_value(814941000, &tz).value_or(""));
}

}  // namespace
