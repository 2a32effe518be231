// Power cuts: the mixed run is traced once, every file-system call with its
// data; then, for a cut after each change or sync it made, the disk states an
// ext4 file system (data=ordered) may leave are built (tests/testing/
// disk_model.h), the machine restarts (another boot id), the BBS imports ofil
// when no import lock stands beside it, the program runs again, and the BBS
// imports what is left. After every state the BBS must hold every copy of a
// clean run once: none lost, none accepted twice (it refuses a BID it has
// seen), no MID on two different copies, no line outside a whole record;
// every list-log and Reply-To.log entry must stand once and the list files
// must be whole.
//
// VORTASH_POWERCUT_STATES sets the number of mixed states per cut (default
// 8, 2 in a sanitizer build); a deep run raises it. VORTASH_POWERCUT_KEEP
// names a folder that receives, for each kind of fault and of state, the
// first state that showed it: as the restart found it (before/), as the run
// left it (after/), and what the run said (run.err).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/disk_model.h"
#include "testing/file_bytes.h"
#include "testing/mixed_bbs.h"
#include "testing/syscall_trace.h"
#include "testing/temp_dir.h"

namespace vortash {
namespace {

namespace fs = std::filesystem;
using testing::DiskModel;
using testing::DiskTree;
using testing::OutputRecord;
using testing::Survival;

// What went wrong in one state, by kind, in the units the lead counts.
struct Faults {
  long lost = 0;          // copies of the clean run the BBS never got
  long twice = 0;         // copies it accepted more than once (under other MIDs)
  long foreign = 0;       // whole records it accepted that no clean run writes
  long mid_clash = 0;     // records refused for a MID that stands on another copy
  long stray_lines = 0;   // lines of ofil outside any whole record
  long log_entries = 0;   // list-log and Reply-To.log entries missing or doubled
  long broken_lists = 0;  // list files that differ from the clean run's
  long failed_runs = 0;   // runs after the restart that ended with a fault

  bool any() const {
    return lost + twice + foreign + mid_clash + stray_lines + log_entries + broken_lists + failed_runs > 0;
  }
  void add(const Faults& o) {
    lost += o.lost;
    twice += o.twice;
    foreign += o.foreign;
    mid_clash += o.mid_clash;
    stray_lines += o.stray_lines;
    log_entries += o.log_entries;
    broken_lists += o.broken_lists;
    failed_runs += o.failed_runs;
  }
  std::vector<std::pair<std::string, long>> kinds() const {
    return {{"copies lost", lost},
            {"copies accepted twice", twice},
            {"foreign records", foreign},
            {"MIDs on two copies", mid_clash},
            {"lines outside a record", stray_lines},
            {"log entries missing or doubled", log_entries},
            {"list files not whole", broken_lists},
            {"runs that failed", failed_runs}};
  }
  std::string text() const {
    std::string out;
    for (const auto& [name, count] : kinds()) {
      if (count != 0) out += (out.empty() ? "" : ", ") + std::to_string(count) + " " + name;
    }
    return out.empty() ? "no fault" : out;
  }
};

// The lines of `text`, each with its line end; the last may have none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// The records of what the BBS imported, read as it reads them: a record runs
// from a send line to its /EX line. Lines before a send line, a record cut
// off by the next send line or by the end, and a record with a NUL byte in
// it (a tail that came back as zeros) count in `stray` by their lines.
std::vector<OutputRecord> read_as_bbs(const std::string& imported, long& stray) {
  std::vector<OutputRecord> records;
  std::string record;
  long record_lines = 0;
  for (const std::string& line : lines_of(imported)) {
    std::string bare = line;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.pop_back();
    if (testing::is_send_line(bare)) {
      stray += record_lines;
      record.clear();
      record_lines = 0;
    }
    if (record.empty() && !testing::is_send_line(bare)) {
      ++stray;
      continue;
    }
    record += line;
    ++record_lines;
    if (bare == "/EX" && line.ends_with("\r\n")) {
      if (record.find('\0') != std::string::npos) {
        stray += record_lines;
      } else {
        records.push_back(testing::output_record(record));
      }
      record.clear();
      record_lines = 0;
    }
  }
  stray += record_lines;
  return records;
}

// The entries of a log: a list log's entry begins at its "# Processed by"
// line; Reply-To.log has one entry a line. Text before the first entry is an
// entry of its own (a torn one).
std::multiset<std::string> log_entries(const std::string& path, const std::string& text) {
  std::multiset<std::string> entries;
  const bool per_line = path.ends_with("Reply-To.log");
  std::string entry;
  for (const std::string& line : lines_of(text)) {
    if ((per_line || line.starts_with("# Processed by")) && !entry.empty()) {
      entries.insert(entry);
      entry.clear();
    }
    entry += line;
  }
  if (!entry.empty()) entries.insert(entry);
  return entries;
}

// How many of `want` are missing from `got`, and how many of `got` are
// more than `want` holds.
template <typename T>
long multiset_difference(const std::multiset<T>& want, const std::multiset<T>& got) {
  long difference = 0;
  std::set<T> keys(want.begin(), want.end());
  keys.insert(got.begin(), got.end());
  for (const T& key : keys) {
    difference += std::labs(static_cast<long>(want.count(key)) - static_cast<long>(got.count(key)));
  }
  return difference;
}

// The text after the two banner lines.
std::string after_banner(const std::string& err) {
  std::size_t at = err.find('\n');
  if (at != std::string::npos) at = err.find('\n', at + 1);
  return at == std::string::npos ? err : err.substr(at + 1);
}

std::size_t state_hash(const DiskTree& tree) {
  std::string text;
  for (const auto& [path, file] : tree) {
    text += path + '\0' + std::to_string(file.mode) + (file.directory ? "/" : "") + '\0' +
            std::to_string(file.bytes.size()) + '\0' + file.bytes;
  }
  return std::hash<std::string>{}(text);
}

long mixed_states_per_cut() {
  if (const char* text = std::getenv("VORTASH_POWERCUT_STATES")) return std::max(0L, std::strtol(text, nullptr, 10));
#if defined(__SANITIZE_ADDRESS__)
  return 2;  // the sanitizers' own calls make every run slow
#else
  return 8;
#endif
}

class PowerCutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { suite_start_ = fs::file_time_type::clock::now() - std::chrono::seconds(1); }
  static void TearDownTestSuite() { testing::remove_clock_leftovers(suite_start_); }
  static inline fs::file_time_type suite_start_;

  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    if (::access(testing::kFaketimeLibrary, R_OK) != 0)
      GTEST_SKIP() << "libfaketime (Debian package faketime) is missing";
    strace_ = testing::find_program("strace");
    if (strace_.empty()) GTEST_SKIP() << "strace (Debian package strace) is missing";
    std::string why;
    if (!testing::can_change_boot_id(temp_.path(), why))
      GTEST_SKIP() << "the restart after a power cut needs another boot id: " << why;
    testing::write_file(boot_id_, "3c7e0b1a-5d2f-4e8a-9b6c-0f1e2d3c4b5a\n");
  }

  std::vector<std::string> program_args() const { return {VORTASH_BINARY, "-t-", "N0XBBS.#NCA.CA.USA.NOAM"}; }

  // Runs the program in `dir`, after the restart when `restarted`; returns
  // its wait status, its error stream in `err`.
  int run(const fs::path& dir, bool restarted, std::string& err) {
    const fs::path err_path = temp_.path() / "run.err";
    testing::SpawnOptions options;
    if (restarted) options.boot_id = boot_id_;
    const int status = testing::wait_for(
        testing::spawn_in(dir, program_args(), testing::program_environment(), err_path, options),
        std::chrono::seconds(30));
    err = testing::read_file(err_path);
    return status;
  }

  // After a power cut that left `state`: the restart, the BBS's import when
  // no lock stands, the run (when the export file is still there), the
  // BBS's import of what remains; the faults against the clean run.
  Faults try_state(const fs::path& dir, const DiskTree& state, const testing::KeptFiles& kept, std::string& err) {
    testing::write_disk_tree(dir, state, kept);
    std::string imported;
    if (!fs::exists(dir / "vortash.lck")) {
      imported = testing::read_file(dir / "vortash.imp");
      fs::remove(dir / "vortash.imp");
    }
    Faults faults;
    err.clear();
    if (fs::exists(dir / "vortash.exp")) {
      const int status = run(dir, true, err);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++faults.failed_runs;
    }
    imported += testing::read_file(dir / "vortash.imp");

    std::vector<testing::MidClash> clashes;
    const std::vector<OutputRecord> accepted =
        testing::accepted_by_bbs(read_as_bbs(imported, faults.stray_lines), &clashes);
    faults.mid_clash = static_cast<long>(clashes.size());
    std::multiset<std::string> got;
    for (const OutputRecord& record : accepted) got.insert(record.shape);
    for (const std::string& shape : std::set<std::string>(got.begin(), got.end())) {
      const long want = static_cast<long>(clean_copies_.count(shape));
      const long have = static_cast<long>(got.count(shape));
      if (want == 0) faults.foreign += have;
      else if (have > want) faults.twice += have - want;
    }
    for (const std::string& shape : std::set<std::string>(clean_copies_.begin(), clean_copies_.end())) {
      faults.lost += std::max(0L, static_cast<long>(clean_copies_.count(shape) - got.count(shape)));
    }

    const DiskTree after = testing::read_disk_tree(dir);
    std::set<std::string> logs;
    for (const DiskTree* tree : {static_cast<const DiskTree*>(&clean_), &after}) {
      for (const auto& [path, file] : *tree) {
        if (path.ends_with(".log")) logs.insert(path);
      }
    }
    for (const std::string& path : logs) {
      const auto want = clean_.find(path);
      const auto have = after.find(path);
      faults.log_entries += multiset_difference(
          log_entries(path, want == clean_.end() ? std::string() : want->second.bytes),
          log_entries(path, have == after.end() ? std::string() : have->second.bytes));
    }
    for (const auto& [path, file] : clean_) {
      if (!path.ends_with(".dst")) continue;
      const auto have = after.find(path);
      if (have == after.end() || have->second.bytes != file.bytes) ++faults.broken_lists;
    }
    return faults;
  }

  testing::TempDir temp_{"vortash-powercut"};
  std::string strace_;
  fs::path boot_id_ = temp_.path() / "boot_id";
  fs::path keep_ = temp_.path() / "keep";
  DiskTree clean_;                           // what a clean run leaves
  std::multiset<std::string> clean_copies_;  // the shapes of its copies
};

TEST_F(PowerCutTest, EveryCopyOnceAfterAPowerCutAtEverySystemCall) {
  const auto start = std::chrono::steady_clock::now();
  const fs::path clean = temp_.path() / "clean";
  testing::make_mixed_bbs(clean);
  std::string err;
  ASSERT_EQ(0, run(clean, false, err)) << err;
  clean_ = testing::read_disk_tree(clean);
  long stray = 0;
  for (const OutputRecord& record : read_as_bbs(clean_["vortash.imp"].bytes, stray)) {
    clean_copies_.insert(record.shape);
  }
  ASSERT_EQ(0, stray);
  ASSERT_EQ(18U, clean_copies_.size());

  // The run under strace: every call of the program with every byte it
  // wrote. strace rather than a preloaded shim of our own: it sees the
  // system calls themselves, whatever library call made them, and the clock
  // library stays the only thing preloaded.
  const fs::path dir = temp_.path() / "bbs";
  testing::make_mixed_bbs(dir);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  DiskModel model(dir, testing::read_disk_tree(dir), mask, keep_);
  model.keep_files(false);
  const fs::path trace = temp_.path() / "trace";
  const int traced = testing::wait_for(testing::spawn_in(
      dir,
      testing::traced_command(strace_, {"-f", "-xx", "-s", "1048576", "-o", trace.string()}, program_args(),
                              {std::string("LD_PRELOAD=") + VORTASH_KEEP_INODES_SHIM, "VORTASH_KEEP_DIR=" + keep_.string()}),
      testing::frozen_clock_environment(), temp_.path() / "traced.err"));
  ASSERT_TRUE(WIFEXITED(traced) && WEXITSTATUS(traced) == 0) << testing::read_file(temp_.path() / "traced.err");
  std::vector<testing::Syscall> calls;
  ASSERT_TRUE(testing::read_syscall_trace(trace, calls, err)) << err;
  for (const testing::Syscall& call : calls) ASSERT_TRUE(model.take(call, err)) << err;
  model.keep_files(true);
  ASSERT_EQ(std::vector<std::string>(), model.unkept()) << "files of the run that went without the shim's keeping them";
  // The model follows the run: keeping every call, it ends where the run did.
  ASSERT_EQ(testing::read_disk_tree(dir), model.state(model.cuts() - 1, Survival::kEverything));

  const long mixed = mixed_states_per_cut();
  // Each distinct state runs once; a state built again (at another cut, or
  // by another kind) counts for its kind with the faults it showed.
  struct Outcome {
    Faults faults;
    std::string said;  // what the run after the restart said, its banner left out
  };
  std::map<std::size_t, Outcome> outcomes;               // by a hash of what the state holds
  std::map<std::string, std::set<std::size_t>> of_kind;  // the distinct states of each kind
  std::map<std::string, Faults> faults_of_kind;
  std::map<std::string, long> failing_of_kind;
  std::map<std::string, std::string> example_of_kind;  // the first state that shows each kind of fault
  Faults total;
  long failing = 0;
  for (std::size_t cut = 0; cut < model.cuts(); ++cut) {
    std::vector<std::pair<std::string, DiskTree>> built;
    built.emplace_back("synced only", model.state(cut, Survival::kSyncedOnly));
    built.emplace_back("everything", model.state(cut, Survival::kEverything));
    for (long seed = 1; seed <= mixed; ++seed) {
      built.emplace_back("mixed #" + std::to_string(seed),
                         model.state(cut, Survival::kMixed, static_cast<std::uint32_t>(seed)));
    }
    for (const auto& [survival, state] : built) {
      const std::size_t hash = state_hash(state);
      const std::string kind = survival.substr(0, survival.find(" #"));
      auto outcome = outcomes.find(hash);
      if (outcome == outcomes.end()) {
        const Faults faults = try_state(dir, state, model.kept(), err);
        outcome = outcomes.emplace(hash, Outcome{faults, after_banner(err)}).first;
        total.add(faults);
        if (faults.any()) ++failing;
      }
      const Faults& faults = outcome->second.faults;
      if (!of_kind[kind].insert(hash).second || !faults.any()) continue;
      ++failing_of_kind[kind];
      faults_of_kind[kind].add(faults);
      for (const auto& [fault, count] : faults.kinds()) {
        const std::string name = fault + " (" + kind + ")";
        if (count == 0 || example_of_kind.contains(name)) continue;
        if (const char* keep = std::getenv("VORTASH_POWERCUT_KEEP")) {
          // For a look at the fault: the state as the restart found it, and
          // as the last run left it (that of an earlier state when this one
          // was tried before).
          const fs::path kept = fs::path(keep) / name;
          fs::remove_all(kept);
          fs::create_directories(kept);
          fs::copy(dir, kept / "after", fs::copy_options::recursive);
          testing::write_disk_tree(kept / "before", state);
          testing::write_file(kept / "run.err", err);
        }
        example_of_kind[name] = "cut " + std::to_string(cut) + " of " + std::to_string(model.cuts()) +
                                ", before " + model.call_at(cut) + ", " + survival + ": " + faults.text() +
                                "; the run said: " + outcome->second.said;
      }
    }
  }
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  const long states = static_cast<long>(outcomes.size());
  std::ostringstream summary;
  summary << calls.size() << " system calls, " << model.cuts() << " cut points, " << states
          << " distinct states (" << mixed << " mixed per cut), " << failing << " failing, in " << seconds
          << " s\n  all: " << total.text();
  for (const auto& [kind, hashes] : of_kind) {
    summary << "\n  " << kind << ": " << failing_of_kind[kind] << " of " << hashes.size()
            << " failing: " << faults_of_kind[kind].text();
  }
  std::cout << "power cuts: " << summary.str() << "\n";
  RecordProperty("cut_points", static_cast<int>(model.cuts()));
  RecordProperty("states", static_cast<int>(states));
  RecordProperty("failing_states", static_cast<int>(failing));
  std::string shown;
  for (const auto& [name, example] : example_of_kind) shown += "\n" + name + ", first seen at " + example;
  EXPECT_EQ(0, failing) << summary.str() << "\nthe first state of each kind of fault, by the states' kind:" << shown;
}

}  // namespace
}  // namespace vortash
