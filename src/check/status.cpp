/*
 * Gathers the state of the run lock, the two lock files and the progress file into one
 * DirectoryStatus, then renders it as text or JSON. read_status fills the structure and has to
 * come first; status_text, status_json and pending work only from what it stored and look at no
 * file again. The state strings tie the halves together: they are set while reading and compared
 * literally while rendering, so a new or renamed state has to be changed in both places.
 */
#include "check/status.h"

#include <unistd.h>

#include <cstdio>

#include "check/capture.h"
#include "check/output.h"
#include "check/run_files.h"
#include "run/journal.h"
#include "run/run_lock.h"
#include "support/file_identity.h"
#include "support/format.h"
#include "support/import_lock.h"

namespace vortash::check {

namespace {

// Turns what lock_holder finds into one of four state words. The tests run in order: a process
// number counts only once the lock stands, and whether the process is gone is asked only of a lock
// that names one.
LockStatus lock_status(const std::string& lock_path) {
  LockStatus status;
  status.path = lock_path;
  const LockHolder holder = lock_holder(lock_path);
  status.pid = holder.pid;
  status.state = !holder.stands ? "none" : holder.pid == 0 ? "bbs" : holder.gone ? "stale" : "held";
  return status;
}

// `alone`: the export file's lock with no export file beside it. The BBS
// writes no export file while it stands, so no run that an export file
// starts comes to remove it.
std::string lock_line(const char* what, const LockStatus& lock, bool alone = false) {
  std::string state;
  if (lock.state == "none") {
    state = "none";
  } else if (lock.state == "bbs") {
    state = "held by the BBS (it names no process)";
  } else if (lock.state == "held") {
    state = format_text("held by process %ld", lock.pid);
  } else if (alone) {
    // Reached only after "none", "bbs" and "held" are ruled out, so `alone` changes the wording of
    // a stale lock and of no other.
    state = format_text(
        "stale: left %s, with no export file beside it; the BBS holds every list message back until a run "
        "started without an export file removes it",
        lock.pid == 0 ? "empty by a run that was killed" : format_text("by process %ld, which is gone", lock.pid).c_str());
  } else if (lock.pid == 0) {
    state = "stale: left empty by a run that was killed; the next run removes it";
  } else {
    state = format_text("stale: left by process %ld, which is gone; the next run removes it", lock.pid);
  }
  return format_text("%s %s: %s\n", what, shown(lock.path).c_str(), state.c_str());
}

// The %s fields have no quotes of their own because json_quoted supplies them.
std::string lock_json(const LockStatus& lock) {
  return format_text("{\"path\": %s, \"state\": %s, \"pid\": %ld}", json_quoted(lock.path).c_str(),
                     json_quoted(lock.state).c_str(), lock.pid);
}

}  // namespace

// A lock in state "held" or "bbs" does not count, nor does progress in state "other". Progress
// that is "done" counts only with bytes left over: appended 0 gives false, appended 200 gives
// true.
bool DirectoryStatus::pending() const {
  return !run_lock_usable || export_lock.state == "stale" || import_lock.state == "stale" ||
         progress.state == "pending" || (progress.state == "done" && progress.appended > 0);
}

// On a false return `status` may be partly filled, so callers should use only `error` then.
bool read_status(const std::vector<std::string>& vortash_args, DirectoryStatus& status, std::string& error) {
  RunConfig config;
  // The exploder's banner is no part of the status; its usage text is, when
  // the arguments are wrong.
  std::string banner;
  if (!load_standard_config(vortash_args, report_stream(), "status", config, banner, error)) return false;
  status.export_file = config.ifil;
  status.export_exists = identity_of(config.ifil).exists;
  status.run_lock_path = run_lock_path(config.counter_path);
  status.run_lock_held = run_lock_held(status.run_lock_path);
  status.run_lock_usable = could_open_creating(status.run_lock_path, R_OK | W_OK);
  status.export_lock = lock_status(import_lock_path(config.ifil));
  const std::string import_lock = import_lock_path(config.ofil);
  // When both files share one lock path, import_lock keeps its empty path. The text then leaves
  // its line out and the JSON gives null, so one lock is not reported twice.
  if (import_lock != status.export_lock.path) status.import_lock = lock_status(import_lock);

  ProgressStatus& progress = status.progress;
  progress.path = progress_path(config.counter_path);
  // With no progress file the default state "none" stands, and that is a success.
  if (!identity_of(progress.path).exists) return true;
  int read_error = 0;
  const std::optional<ProgressPoint> point = resume_point(progress.path, config.ifil, read_error);
  // Tested before `point`, since a progress file that could not be read would otherwise be taken
  // for one of another export file.
  if (read_error != 0) {
    error = format_text("cannot read %s", progress.path.c_str());
    return false;
  }
  if (!point) {
    progress.state = "other";
    return true;
  }
  progress.record = point->record;
  progress.offset = point->offset;
  progress.redone = point->started;
  const long long size = identity_of(config.ifil).size;
  // A record marked done but also started falls to "pending", because it is to be done again. For
  // a finished one, size 1200 and offset 1000 give 200 appended bytes; an export file shorter than
  // the offset gives 0, not a negative count.
  if (point->done && !point->started) {
    progress.state = "done";
    progress.appended = size > point->offset ? size - point->offset : 0;
  } else {
    progress.state = "pending";
    // With size 1000, offset 1000 and no record begun, nothing is left to read and at_end is true;
    // offset 800 leaves it false.
    progress.at_end = !point->started && point->offset >= size;
  }
  return true;
}

// An unusable run lock is reported ahead of a held one, so the text shows just one of the two,
// while the JSON carries both flags.
std::string status_text(const DirectoryStatus& status) {
  std::string text = format_text(
      "run lock %s: %s\n", shown(status.run_lock_path).c_str(),
      !status.run_lock_usable
          ? "cannot be opened for writing (a read-only file system, or no right to write there): the next "
            "run ends at once with status 1"
      : status.run_lock_held ? "held by a run now"
                             : "free");
  // Only the export file's lock passes `alone`; the output file's lock keeps the default false.
  text += lock_line("export file's lock", status.export_lock, !status.export_exists);
  if (!status.import_lock.path.empty()) text += lock_line("output file's lock", status.import_lock);
  const ProgressStatus& p = status.progress;
  std::string state;
  if (p.state == "none") {
    state = "none";
  } else if (p.state == "other") {
    state = format_text("for another export file than %s; the next run passes it over",
                        shown(status.export_file).c_str());
  } else if (p.state == "pending" && p.at_end) {
    // `record` is one past the last record here, so 8 is printed as 7. This branch must stay ahead
    // of the plain "pending" one, which would name a record that is not there.
    state = format_text("an earlier run stopped after record %ld, the last of %s (offset %lld); the next run "
                        "goes on there",
                        p.record - 1, shown(status.export_file).c_str(), p.offset);
  } else if (p.state == "pending") {
    state =
        format_text("an earlier run stopped at record %ld (offset %lld) of %s%s; the next run goes on there",
                    p.record, p.offset, shown(status.export_file).c_str(),
                    p.redone ? ", which it had begun and does again with the same MIDs" : "");
  } else {
    // What remains is "done"; any state added later would land here too unless it gets its own
    // branch.
    state = format_text("every record of %s up to offset %lld is done", shown(status.export_file).c_str(),
                        p.offset);
    if (p.appended > 0) {
      state += format_text("; %lld bytes appended since then wait for the next run", p.appended);
    }
  }
  text += format_text("progress %s: %s\n", shown(p.path).c_str(), state.c_str());
  return text;
}

// The object is put together by hand: each part ends with its own comma and newline, and "pending"
// closes the brace, so a new member belongs before it. at_end is not written out.
std::string status_json(const DirectoryStatus& status) {
  const ProgressStatus& p = status.progress;
  std::string json =
      format_text("{\"run_lock\": {\"path\": %s, \"held\": %s, \"usable\": %s},\n",
                  json_quoted(status.run_lock_path).c_str(), status.run_lock_held ? "true" : "false",
                  status.run_lock_usable ? "true" : "false");
  json += "\"export_lock\": " + lock_json(status.export_lock) + ",\n";
  json += "\"import_lock\": " +
          (status.import_lock.path.empty() ? std::string("null") : lock_json(status.import_lock)) + ",\n";
  json += format_text(
      "\"progress\": {\"path\": %s, \"state\": %s, \"record\": %ld, \"offset\": %lld, "
      "\"redone\": %s, \"appended\": %lld},\n",
      json_quoted(p.path).c_str(), json_quoted(p.state).c_str(), p.record, p.offset,
      p.redone ? "true" : "false", p.appended);
  json += format_text("\"pending\": %s}\n", status.pending() ? "true" : "false");
  return json;
}

}  // namespace vortash::check
