// What the three fuzz targets share: a private run directory per input, the
// checks that must hold after every run, and the DOS text rules by which the
// checks read the files a run leaves.
//
// Each input runs in a fresh directory `<base>/run`, the current directory of
// the run; `<base>` also holds a sentinel directory with files named like the
// run's own files. After the run nothing under `<base>` outside the run
// directory may have changed. A violated check prints one line naming it and
// ends the process with __builtin_trap(), so that libFuzzer keeps the input.
// With VORTASH_FUZZ_KEEP set, the run directory of the last input is left in
// place and named on the error stream at the end.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vortash_fuzz {

namespace fs = std::filesystem;

// Once per process: makes the private base directory and its sentinel, opens
// the null stream for the program's texts, fixes TZ and unsets VTX.
void init_harness();

// Ends the process at once after printing "fuzz check failed: <what>: <detail>".
[[noreturn]] void fail(std::string_view what, std::string_view detail);

// The run directory of one input. The constructor puts the program's
// process-wide state back as a fresh process has it (reset_process_state),
// sends the program's error texts and its --help and --version texts to the
// null stream, creates the directory empty and makes it the current
// directory; leave() restores the previous current directory
// and checks that nothing outside the run directory changed; the destructor
// leaves (when not done yet) and removes the run directory.
class RunDir {
 public:
  RunDir();
  ~RunDir();
  RunDir(const RunDir&) = delete;
  RunDir& operator=(const RunDir&) = delete;

  void leave();
  // The absolute path of the run directory.
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  bool inside_ = true;
};

// Writes `bytes` to `path` exactly as given.
void write_raw(const fs::path& path, std::string_view bytes);

// `text` as the bytes of a DOS text file: every LF becomes CR LF.
std::string dos_bytes(std::string_view text);

// Writes `text` as a DOS text file.
void write_dos(const fs::path& path, std::string_view text);

// The bytes of a regular file, or nothing when there is none at `path`.
std::optional<std::string> read_raw(const fs::path& path);

// A file as the program reads it: CR and Ctrl-Z bytes dropped.
std::string dos_text(std::string_view raw);

// Every regular file under `root` with its bytes, keyed by its path relative
// to `root`; a directory is recorded with the value "<dir>".
std::map<std::string, std::string> snapshot_tree(const fs::path& root);

// Adds every call a run may take as a sender when it reads `raw` as an export
// file: the word after each word beginning with "<" in every 512-character
// line piece, and that word up to its first NUL byte. A superset of the
// senders the program can see, so that the list check never blames a
// service for changing an entry it was entitled to change.
void collect_sender_calls(std::string_view raw, std::set<std::string>& calls);

// ofil, when present, is empty or ends with a whole record ("/EX" and CR LF),
// after any run, successful or not.
void check_ofil(const fs::path& path);

// Runs the exploder in standard mode on the run directory (lists in sys/, logs
// in logs/), leaves the directory, and checks what every run must give: a
// stated exit status and an ofil of whole records.
void run_standard_and_check(RunDir& dir);

// A list file after the run is as it was, or a rewrite that keeps, in their
// order, every line that is not an entry or a removal record of one of
// `senders` (the lines the list services may change). The lines before are those the program reads
// (every CR and Ctrl-Z dropped); they are looked for in the rewrite. `after` is nothing when the file is
// gone, which fails unless `may_vanish`.
void check_list_kept(const std::string& name, std::string_view before,
                     const std::optional<std::string>& after, const std::set<std::string>& senders,
                     bool may_vanish);

// Caps every file the process writes at kFileSizeLimit bytes; a write beyond
// fails instead of raising SIGXFSZ. The start-up target needs it: a
// configuration that names the export file as ofil too makes the run read its
// own output, without end, as the real program would. Called for every input,
// since libFuzzer installs its own SIGXFSZ handler after initialisation.
void limit_file_size();
inline constexpr std::size_t kFileSizeLimit = std::size_t{256} << 10;

}  // namespace vortash_fuzz
