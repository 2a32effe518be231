#include "run/run_progress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lists/list_rewrite.h"
#include "run/message_loop.h"
#include "support/checked_write.h"
#include "support/digest.h"
#include "support/file_identity.h"
#include "support/format.h"

namespace vortash {

namespace {

// A file that a record left unfinished appended to goes back to the length
// it had before the record; one the record created goes away.
void undo_appends(const std::string& path, const FileIdentity& before) {
  if (path.empty()) return;
  if (before.exists) {
    static_cast<void>(cut_back_file(path, before, before.size));
  } else if (identity_of(path).exists) {
    ::unlink(path.c_str());
  }
}

}  // namespace

std::optional<ProgressPoint> resume_point(const std::string& progress_file, const std::string& ifil,
                                          int& error) {
  error = 0;
  const ProgressSlots slots = read_progress(progress_file, &error);
  if (error == ENOENT || error == ENOTDIR) error = 0;
  // The point belongs to this export file only when every byte before it is
  // the same: a new export file may have the old one's name and inode.
  std::optional<ProgressPoint> point = trusted_point(slots, current_boot_id());
  std::uint64_t digest = kDigestStart;
  if (point && point->offset > 0 && !digest_file_prefix(ifil, point->offset, digest)) point.reset();
  if (point && digest != point->digest) point.reset();
  return point;
}

RunProgress::RunProgress(const RunConfig& config, RunFiles& files, MidState& mids)
    : config_(config), files_(files), mids_(mids), progress_path_(progress_path(config.counter_path)) {}

Outcome RunProgress::begin(DosFile& ifil, std::uint16_t loaded_counter) {
  loaded_counter_ = loaded_counter;
  mids_.mid_counter = loaded_counter;
  mids_.saved_to = loaded_counter;
  next_ = ProgressPoint{};
  next_.digest = kDigestStart;
  boot_id_ = current_boot_id();

  int error = 0;
  const std::optional<ProgressPoint> point = resume_point(progress_path_, config_.ifil, error);
  if (error != 0) {
    report(could_not_open_for_reading(progress_path_));
    return Outcome::end_run(1);
  }
  if (!point) {
    static_cast<void>(ifil.seek_read(0, kDigestStart));
    return Outcome::proceed();
  }

  resumed_ = true;
  if (point->started) VORTASH_TRY(undo_record(*point));
  if (point->rename.pending() && point->rename.copy_still_written()) {
    static_cast<void>(apply_list_replacement(point->rename));
  }
  if (!ifil.seek_read(point->offset, point->digest)) {
    report(could_not_open_for_reading(config_.ifil));
    return Outcome::end_run(1);
  }
  next_.offset = point->offset;
  next_.digest = point->digest;
  next_.record = point->record;
  records_seen_ = point->record - 1;
  mids_.mid_counter = point->counter;
  // Said once, when there is something left to do: an export file kept
  // whole after its last record was done is passed over without a word.
  if (point->started || (point->offset > 0 && ifil.identity().size > point->offset)) {
    report(format_text("Resuming %s at record %ld (offset %lld)\n", config_.ifil.c_str(), point->record,
                       point->offset));
  }
  return Outcome::proceed();
}

Outcome RunProgress::undo_record(const ProgressPoint& point) {
  // ofil is cut back under the BBS's import lock, so that the BBS never
  // imports the part that is about to be written again.
  ImportLock lock;
  VORTASH_TRY(lock.acquire(config_.ofil));
  const FileIdentity now = identity_of(config_.ofil);
  bool still_here = false;
  if (point.ofil.exists) {
    still_here = now.same_file(point.ofil) && now.size >= point.ofil.size;
    if (still_here) static_cast<void>(cut_back_file(config_.ofil, point.ofil, point.ofil.size));
  } else if (now.exists) {
    // ofil was made by the record itself: nothing of it can have been imported.
    still_here = ::truncate(config_.ofil.c_str(), 0) == 0;
  }
  lock.release();
  // Copies of the record that the BBS took may pair their MIDs with other
  // copies when the list has changed since: the MIDs after the record go on
  // from the number the counter file holds, which no MID given out passes.
  jump_after_record_ = !still_here;
  undo_appends(point.log_path, point.log);
  undo_appends(config_.reply_log_path, point.reply_log);
  return Outcome::proceed();
}

ProgressPoint RunProgress::point_now(bool started, const FileIdentity* ofil) {
  ProgressPoint point;
  point.offset = next_.offset;
  point.digest = next_.digest;
  point.record = next_.record;
  point.counter = mids_.mid_counter;
  point.ofil = ofil != nullptr ? *ofil : identity_of(config_.ofil);
  point.reply_log = reply_log_now();
  point.started = started;
  return point;
}

// Reply-To.log is held open by the run once a message has opened it: its
// length is known from what the run wrote, without asking the system.
FileIdentity RunProgress::reply_log_now() {
  const DosFile& log = files_.reply_log;
  if (!log.is_open()) return identity_of(config_.reply_log_path);
  if (!reply_log_known_) {
    reply_log_ = log.identity();
    reply_log_written_ = log.bytes_written();
    reply_log_known_ = true;
  }
  FileIdentity now = reply_log_;
  now.size += log.bytes_written() - reply_log_written_;
  return now;
}

bool RunProgress::sync_output() { return sync_file(config_.ofil, true); }

Outcome RunProgress::checkpoint(const ListReplacement* replacement) {
  // Nothing is claimed before what the claim counts on is on disk: the
  // counter is, since every block of MIDs is saved ahead on disk.
  if (!sync_output()) {
    report(could_not_write(config_.ofil));
    return Outcome::end_run(1);
  }
  ProgressPoint point = point_now(false);
  if (replacement != nullptr) point.rename = *replacement;
  if (!file_.write_checkpoint(point)) {
    report(could_not_write(file_.path()));
    return Outcome::end_run(1);
  }
  checkpoint_ofil_size_ = point.ofil.exists ? point.ofil.size : 0;
  return Outcome::proceed();
}

Outcome RunProgress::record_started(const std::string& log_path) {
  if (first_) {
    first_ = false;
    // The first save of the counter: MIDs taken now could not be kept
    // without it.
    if (!save_mids_ahead(mids_)) {
      report(could_not_open_for_writing(config_.counter_path));
      first_save_failed_ = true;
      return Outcome::end_run(1);
    }
    if (!file_.open(progress_path_, boot_id_)) {
      report(could_not_open_for_writing(progress_path_));
      return Outcome::end_run(1);
    }
    VORTASH_TRY(checkpoint());
  }
  const FileIdentity ofil = identity_of(config_.ofil);
  if (ofil.exists && ofil.size - checkpoint_ofil_size_ >= kCheckpointBytes) VORTASH_TRY(checkpoint());
  ProgressPoint point = point_now(true, &ofil);
  point.log_path = log_path;
  point.log = identity_of(log_path);
  logs_.insert(log_path);
  if (!file_.write_latest(point)) {
    report(could_not_write(file_.path()));
    return Outcome::end_run(1);
  }
  record_open_ = true;
  return Outcome::proceed();
}

Outcome RunProgress::record_done(DosFile& ifil, const ListReplacement& replacement) {
  record_open_ = false;
  next_.offset = ifil.read_offset();
  next_.digest = ifil.read_digest();
  next_.record = records_seen_ + 1;
  if (jump_after_record_) {
    jump_after_record_ = false;
    if (counter_ahead(loaded_counter_, mids_.mid_counter)) mids_.mid_counter = loaded_counter_;
  }
  if (!replacement.pending()) return Outcome::proceed();
  // The rename is on record, on disk, before it is made: the next run makes
  // it if this one cannot, and never does the record again on the old list.
  VORTASH_TRY(checkpoint(&replacement));
  static_cast<void>(apply_list_replacement(replacement));
  return Outcome::proceed();
}

bool RunProgress::export_grown(DosFile& ifil) {
  if (!export_failure_.ok()) return false;
  if (!export_lock_.held()) {
    export_failure_ = export_lock_.acquire(config_.ifil);
    if (!export_failure_.ok()) return false;
  }
  const FileIdentity read = ifil.identity();
  if (!read.same_file(identity_of(config_.ifil)) || read.size <= ifil.read_offset()) return false;
  export_lock_.release();
  return true;
}

int RunProgress::finish(DosFile& ifil) {
  // Every word of the end is said while the export file's lock is held.
  const int status = finish_locked(ifil);
  export_lock_.release();
  return status;
}

int RunProgress::finish_locked(DosFile& ifil) {
  // Everything the deletion of the export file gives up is on disk first.
  bool on_disk = sync_output();
  for (const std::string& log : logs_) on_disk = sync_file(log, false) && on_disk;
  on_disk = (!files_.reply_log.is_open() || files_.reply_log.sync()) && on_disk;
  if (!on_disk) {
    report(could_not_write(config_.ofil));
    return 1;
  }
  // A failed save has said so; the counter file still covers every MID given
  // out, on disk, since its blocks were saved ahead.
  static_cast<void>(save_counter_at_end(config_, files_, mids_));
  if (file_.is_open()) {
    ProgressPoint point = point_now(false);
    point.offset = ifil.read_offset();
    point.digest = ifil.read_digest();
    point.record = records_seen_ + 1;
    point.done = true;
    if (!file_.write_checkpoint(point)) {
      report(could_not_write(file_.path()));
      return 1;
    }
  }
  const FileIdentity read = ifil.identity();
  ifil.close();
  if (config_.delete_ifil && read.same_file(identity_of(config_.ifil))) {
    if (::unlink(config_.ifil.c_str()) != 0 && errno != ENOENT) {
      report(format_text("Could not delete %s\n\n", config_.ifil.c_str()));
      return 1;
    }
    // Once the deletion is on disk, the progress record of the export file
    // is no longer needed.
    if (sync_parent_directory(config_.ifil) && (file_.is_open() || resumed_)) {
      file_.close();
      ::unlink(progress_path_.c_str());
    }
  }
  return 0;
}

void RunProgress::abandon() {
  if (record_open_ || !file_.is_open()) return;
  static_cast<void>(file_.write_latest(point_now(false)));
}

}  // namespace vortash
