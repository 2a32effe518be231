// vortash-check status: what a sysop needs to know of a BBS directory before
// the next run, without changing anything: whether a run holds the run lock
// now, who holds the lock files of the export file and ofil (the BBS, a
// running exploder, or a run that was killed: a stale lock the next run
// removes), and whether an earlier run stopped in the export file, so that
// the next run goes on there.
#pragma once

#include <string>
#include <vector>

namespace vortash::check {

struct LockStatus {
  std::string path;
  std::string state;  // "none", "bbs" (names no process), "held" (a live process), "stale"
  long pid = 0;
};

struct ProgressStatus {
  std::string path;
  // "none"; "pending": the next run goes on at `record`; "done": every record
  // up to `offset` is done, `appended` bytes wait for the next run; "other":
  // it belongs to another export file, and the next run passes it over.
  std::string state = "none";
  long record = 0;
  long long offset = 0;
  bool redone = false;  // the record was begun: it is done again with the same MIDs
  long long appended = 0;
  // "pending" at the end of the export file: the earlier run stopped after
  // its last record, and `record` is one past it.
  bool at_end = false;
};

struct DirectoryStatus {
  std::string export_file;
  bool export_exists = false;
  bool run_lock_held = false;
  // The run lock file opens for reading and writing (created when missing)
  // as a run opens it; a run that cannot open it ends at once.
  bool run_lock_usable = true;
  std::string run_lock_path;
  LockStatus export_lock;
  LockStatus import_lock;  // empty path when it is the export lock's file
  ProgressStatus progress;
  // True iff the next run has something to mend or to go on with, or
  // cannot run at all.
  bool pending() const;
};

// Reads the state for the exploder's arguments `vortash_args` (options and
// hname, as vortash takes them). Returns false, with `error` set, when they
// are not arguments vortash starts with in standard mode.
bool read_status(const std::vector<std::string>& vortash_args, DirectoryStatus& status, std::string& error);

std::string status_text(const DirectoryStatus& status);
std::string status_json(const DirectoryStatus& status);

}  // namespace vortash::check
