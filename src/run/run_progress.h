// The message loop's side of the progress record (see progress.h): where a
// run begins in its export file, what it undoes of a record an earlier run
// left unfinished, what it records before each record, when it puts its
// files on disk, and how it lets go of the export file at the end.
//
// The promise it keeps: whatever ends a run (a kill, a signal, a power cut, a
// fault), the runs that follow deliver every copy exactly once to a BBS that
// refuses a MID it has seen, give no MID to two different copies, and log
// each record once.
// - A record is done again from the counter it began with, so its copies get
//   the same MIDs; when ofil is still the file it left and is longer than it
//   was before the record, ofil is cut back first (under the BBS's import
//   lock), and so are the list log and Reply-To.log.
// - A list change is renamed into place only once its record is complete in
//   ofil, and the rename is recorded before it is made: a record done again
//   meets the list as it was, and a rename recorded is made by the next run.
// - The latest point is written before every record and never synced; the
//   checkpoint (after ofil and the counter are synced) is taken at the first
//   record, after each list change, every kCheckpointBytes of ofil and at the
//   end, so the files are put on disk in groups, not for every copy.
// - At the end, under the export file's own lock (the lock the BBS takes to
//   append to it), the export file is read on while it has grown, and only
//   then, with everything on disk and the progress recorded as done, deleted.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "message/message_context.h"
#include "message/mid.h"
#include "message/run_config.h"
#include "run/progress.h"
#include "support/dos_file.h"
#include "support/import_lock.h"
#include "support/outcome.h"

namespace vortash {

struct RunFiles;

// ofil grows by at most this much between two checkpoints.
inline constexpr long long kCheckpointBytes = 16LL * 1024 * 1024;

// The point of the progress record at `progress_file` that a run on the
// export file `ifil` goes on from: the trusted point (see trusted_point),
// when every byte of `ifil` before it is the same as when it was written.
// Empty when there is none. `error` receives why the progress file could not
// be opened, 0 when it was read or is missing (ENOENT, ENOTDIR).
std::optional<ProgressPoint> resume_point(const std::string& progress_file, const std::string& ifil,
                                          int& error);

class RunProgress {
 public:
  RunProgress(const RunConfig& config, RunFiles& files, MidState& mids);
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;

  // Before the first record: reads the progress file; when it holds a point
  // for the export file `ifil` (its bytes up to the point match), undoes what
  // an unfinished record left, makes a rename it recorded, moves `ifil` to the
  // point and sets mid_counter, saying "Resuming %s at record %ld (offset
  // %lld)\n"; otherwise starts `ifil` at its beginning. `loaded_counter` is
  // the number the counter file held. Fails with status 1 when the progress
  // file cannot be read or ofil's import lock cannot be taken.
  Outcome begin(DosFile& ifil, std::uint16_t loaded_counter);

  // The number the next record found gets.
  long next_record_number() { return ++records_seen_; }

  // A record begins, to be logged in `log_path`: at the first record the
  // counter is saved ahead and the checkpoint written; then the latest point
  // records the record as begun. Fails with status 1 when the counter or the
  // progress file cannot be written.
  Outcome record_started(const std::string& log_path);

  // The record begun last is complete in ofil and `ifil` stands after it:
  // its list change, if any, is recorded and made. Fails with status 1 when
  // the progress file cannot be written.
  Outcome record_done(DosFile& ifil, const ListReplacement& replacement);

  // Asked by `ifil` when a read meets its end: takes the export file's lock
  // (the BBS holds it while it appends a record, so a record it is writing is
  // never taken for one cut short) and returns true, the lock given back,
  // when the file has grown meanwhile, so that reading goes on. Otherwise the
  // lock stays held until finish(), so that nothing is appended between the
  // last look and the deletion. When the lock cannot be taken, returns false
  // and export_failure() tells why.
  bool export_grown(DosFile& ifil);
  // Fails (status 1, or 128 + a stop signal) when export_grown could not
  // take the lock: the end of the file that the run met is not to be trusted.
  Outcome export_failure() const { return export_failure_; }

  // The end of a complete run: puts ofil, the logs and the counter on disk,
  // records the export file as done and deletes it (or keeps it, with its
  // progress, under -s). Returns the exit status: 0, or 1 with "Could not
  // delete %s\n\n" when the export file cannot be deleted.
  int finish(DosFile& ifil);

  // The run ends before its end (a fault, or a stop signal between records):
  // when the record that was about to begin had not yet been recorded, the
  // latest point names it as the next one, so the next run goes on there.
  void abandon();

  // True iff the run's first save of the counter failed: it then ended
  // before anything, and no later save is tried.
  bool first_save_failed() const { return first_save_failed_; }

 private:
  int finish_locked(DosFile& ifil);
  Outcome undo_record(const ProgressPoint& point);
  Outcome checkpoint(const ListReplacement* replacement = nullptr);
  bool sync_output();
  ProgressPoint point_now(bool started, const FileIdentity* ofil = nullptr);
  FileIdentity reply_log_now();

  const RunConfig& config_;
  RunFiles& files_;
  MidState& mids_;
  const std::string progress_path_;
  ProgressFile file_;
  std::string boot_id_;
  // The point before the next record: where the last complete record ended.
  ProgressPoint next_;
  long records_seen_ = 0;
  bool first_ = true;
  bool resumed_ = false;  // the progress file held a point for this export file
  bool first_save_failed_ = false;
  bool record_open_ = false;  // a record has been recorded as begun and is not done
  // The record being done again may have reached the BBS under its MIDs in
  // part: the MIDs after it go on from the number the counter file held.
  bool jump_after_record_ = false;
  std::uint16_t loaded_counter_ = 0;
  long long checkpoint_ofil_size_ = 0;
  std::set<std::string> logs_;  // the list logs this run wrote to
  // Reply-To.log as it stood when the run first found it open, and how much
  // the run had written to it then.
  bool reply_log_known_ = false;
  FileIdentity reply_log_;
  long long reply_log_written_ = 0;
  ImportLock export_lock_;  // the export file's lock, held from its end to its deletion
  Outcome export_failure_ = Outcome::proceed();
};

}  // namespace vortash
