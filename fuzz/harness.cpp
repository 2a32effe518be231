#include "harness.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "run/process_state.h"
#include "run/run.h"
#include "support/format.h"

namespace vortash_fuzz {

namespace {

constexpr char kCtrlZ = 26;
constexpr std::size_t kExportPiece = 512;

struct HarnessState {
  fs::path base;       // everything under it but the run directory is watched
  fs::path run;        // base/bbs/run
  fs::path start_dir;  // libFuzzer's own current directory
  bool keep = false;   // VORTASH_FUZZ_KEEP: leave the last run directory for a look
  std::FILE* null_stream = nullptr;  // the program's texts go here
  std::map<std::string, std::string> outside;
};

HarnessState& state() {
  static HarnessState s;
  return s;
}

void remove_base() {
  std::error_code ec;
  if (state().keep) {
    std::fprintf(stderr, "run directory kept: %s\n", state().run.c_str());
    return;
  }
  if (!state().base.empty()) fs::remove_all(state().base, ec);
}

// The tree under `root` but `skip`: what a run must never touch.
std::map<std::string, std::string> snapshot_except(const fs::path& root, const fs::path& skip) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path& p = it->path();
    if (!skip.empty() && p == skip) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string key = p.lexically_relative(root).generic_string();
    const fs::file_status st = it->symlink_status();
    if (fs::is_directory(st)) {
      files[key] = "<dir>";
    } else if (fs::is_regular_file(st)) {
      files[key] = read_raw(p).value_or("<unreadable>");
    } else if (fs::is_symlink(st)) {
      files[key] = "<link>" + fs::read_symlink(p, ec).string();
    } else {
      files[key] = "<other>";
    }
  }
  return files;
}

bool starts_with_nocase(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (fold(text[i]) != fold(word[i])) return false;
  }
  return true;
}

// A list line the services may rewrite: it begins with a sender's call, after
// a one-character type prefix and "/" when there is one. The services read
// long lines in pieces and treat each piece as a line, so every place where a
// piece may start is tried (pieces of 254 or 255 characters, or of 511 or 512
// in a reader with the export-file limit).
bool is_senders_line(std::string_view line, const std::set<std::string>& senders) {
  std::vector<std::size_t> starts{0};
  for (const std::size_t piece : {254U, 255U, 511U, 512U}) {
    for (std::size_t at = piece; at < line.size(); at += piece) starts.push_back(at);
  }
  for (const std::size_t at : starts) {
    const std::string_view rest = line.substr(at);
    for (const std::string& call : senders) {
      if (starts_with_nocase(rest, call)) return true;
      if (rest.size() >= 2 && rest[1] == '/' && starts_with_nocase(rest.substr(2), call))
        return true;
    }
  }
  return false;
}

}  // namespace

void fail(std::string_view what, std::string_view detail) {
  std::string shown(detail.substr(0, 300));
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
  }
  std::fprintf(stderr, "fuzz check failed: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
               shown.c_str());
  std::fflush(stderr);
  __builtin_trap();
}

void init_harness() {
  HarnessState& s = state();
  std::error_code ec;
  s.start_dir = fs::current_path(ec);
  if (ec) fail("init", "no current directory");
  s.keep = std::getenv("VORTASH_FUZZ_KEEP") != nullptr;

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vortash-fuzz-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) fail("init", "mkdtemp failed");
  s.base = fs::path(buffer.data());
  std::atexit(remove_base);

  // Decoys named like the run's own files, one and two levels above the
  // list directory, where a path composed from a station's text could land.
  fs::create_directories(s.base / "sentinel" / "sys");
  fs::create_directories(s.base / "bbs");
  for (const fs::path& dir : {s.base / "sentinel", s.base / "sentinel" / "sys", s.base / "bbs"}) {
    write_dos(dir / "MYLIST.dst", "N1CALL\n");
    write_dos(dir / "KivorBID.nr", "7");
    write_dos(dir / "Reply-To.log", "N1CALL N1CALL@N1XBBS\n");
    write_dos(dir / "vortash.imp", "");
  }
  s.run = s.base / "bbs" / "run";
  s.outside = snapshot_except(s.base, s.run);

  s.null_stream = std::fopen("/dev/null", "w");
  if (s.null_stream == nullptr) fail("init", "cannot open /dev/null");
  setenv("TZ", "UTC", 1);
  unsetenv("VTX");
}

RunDir::RunDir() : path_(state().run) {
  // Every input begins with the process-wide state of a fresh process, so
  // that nothing an input before set or learned decides this one; the
  // program's texts, --help and --version included, go to the null stream.
  vortash::reset_process_state();
  vortash::set_report_stream(state().null_stream);
  vortash::set_output_stream(state().null_stream);
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (!fs::create_directory(path_, ec)) fail("run directory", path_.string());
  fs::current_path(path_, ec);
  if (ec) fail("run directory", "cannot enter " + path_.string());
}

void RunDir::leave() {
  if (!inside_) return;
  inside_ = false;
  std::error_code ec;
  fs::current_path(state().start_dir, ec);
  if (ec) fail("run directory", "cannot return to " + state().start_dir.string());
  const auto now = snapshot_except(state().base, path_);
  if (now == state().outside) return;
  for (const auto& [name, content] : now) {
    const auto was = state().outside.find(name);
    if (was == state().outside.end()) fail("file created outside the run directory", name);
    if (was->second != content) fail("file changed outside the run directory", name);
  }
  for (const auto& [name, content] : state().outside) {
    if (now.find(name) == now.end()) fail("file removed outside the run directory", name);
  }
}

RunDir::~RunDir() {
  leave();
  std::error_code ec;
  if (!state().keep) fs::remove_all(path_, ec);
}

void write_raw(const fs::path& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) fail("fixture", "cannot write " + path.string());
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    fail("fixture", "cannot write " + path.string());
  }
  std::fclose(file);
}

std::string dos_bytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

void write_dos(const fs::path& path, std::string_view text) { write_raw(path, dos_bytes(text)); }

std::optional<std::string> read_raw(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string dos_text(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (const char c : raw) {
    if (c != '\r' && c != kCtrlZ) text += c;
  }
  return text;
}

std::map<std::string, std::string> snapshot_tree(const fs::path& root) {
  return snapshot_except(root, fs::path());
}

void collect_sender_calls(std::string_view raw, std::set<std::string>& calls) {
  const std::string text = dos_text(raw);
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::size_t line_size = lf == std::string_view::npos ? rest.size() : lf + 1;
    const std::string_view piece = rest.substr(0, std::min(line_size, kExportPiece));
    rest.remove_prefix(piece.size());

    std::vector<std::string_view> words;
    std::size_t pos = 0;
    for (;;) {
      pos = piece.find_first_not_of(" \t\r\n", pos);
      if (pos == std::string_view::npos) break;
      std::size_t end = piece.find_first_of(" \t\r\n", pos);
      if (end == std::string_view::npos) end = piece.size();
      words.push_back(piece.substr(pos, end - pos));
      pos = end;
    }
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      if (words[i].front() != '<') continue;
      const std::string_view call = words[i + 1];
      calls.emplace(call);
      const std::size_t nul = call.find('\0');
      if (nul != std::string_view::npos && nul > 0) calls.emplace(call.substr(0, nul));
    }
  }
}

void check_ofil(const fs::path& path) {
  const std::optional<std::string> bytes = read_raw(path);
  // Whatever way the run ended, a full file system (the file size limit)
  // included, ofil holds whole records only.
  if (!bytes || bytes->empty()) return;
  if (!bytes->ends_with("/EX\r\n")) {
    fail("ofil does not end with a whole record",
         path.filename().string() + ": ..." +
             bytes->substr(bytes->size() - std::min<std::size_t>(bytes->size(), 40)));
  }
}

void check_list_kept(const std::string& name, std::string_view before,
                     const std::optional<std::string>& after, const std::set<std::string>& senders,
                     bool may_vanish) {
  if (!after) {
    if (may_vanish) return;
    fail("list file gone", name);
  }
  if (*after == before) return;
  const std::string was = dos_text(before);
  // The rewrite is read as the program reads it: text of the configuration
  // (hname, as the sender's home) may carry a Ctrl-Z into it, which is dropped.
  const std::string now = dos_text(*after);
  std::string_view rest = was;
  std::size_t cursor = 0;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::string_view line =
        rest.substr(0, lf == std::string_view::npos ? rest.size() : lf + 1);
    rest.remove_prefix(line.size());
    const std::string_view content = line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
    if (is_senders_line(content, senders)) continue;
    // An UNSUBSCRIBE replaces the station's earlier removal records.
    constexpr std::string_view kRemovalMark = "# (U) ";
    if (content.starts_with(kRemovalMark) && is_senders_line(content.substr(kRemovalMark.size()), senders)) {
      continue;
    }
    const std::size_t at = now.find(line, cursor);
    if (at == std::string::npos) fail("list line lost", name + ": " + std::string(line));
    cursor = at + line.size();
  }
}

void limit_file_size() {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) fail("init", "getrlimit failed");
  limit.rlim_cur = kFileSizeLimit;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < limit.rlim_cur)
    limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) fail("init", "setrlimit failed");
}

void run_standard_and_check(RunDir& dir) {
  const int status =
      vortash::run_vortash({"vortash", "-d", "sys", "-l", "logs", "N0XBBS.#NCA.CA.USA.NOAM"});
  dir.leave();
  if (status != 0 && status != 1 && status != 2) fail("exit status", std::to_string(status));
  check_ofil(dir.path() / "vortash.imp");
}

}  // namespace vortash_fuzz
