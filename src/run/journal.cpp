#include "run/journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "lists/list_rewrite.h"
#include "run/message_loop.h"
#include "support/checked_write.h"
#include "support/file_identity.h"
#include "support/format.h"

namespace vortash {

namespace {

// A log that records after a checkpoint appended to goes back to the length
// the checkpoint names; one they created goes away.
void undo_appends(const std::string& path, const FileIdentity& before) {
  if (path.empty()) return;
  if (before.exists) {
    static_cast<void>(cut_back_file(path, before, before.size));
  } else if (identity_of(path).exists) {
    ::unlink(path.c_str());
  }
}

bool same_state(const FileIdentity& a, const FileIdentity& b) {
  if (!a.exists || !b.exists) return a.exists == b.exists;
  return a.same_file(b) && a.size == b.size;
}

}  // namespace

std::uint16_t load_counter(const std::string& path, int* open_error) {
  DosFile file;
  if (open_error != nullptr) *open_error = 0;
  if (!file.open(path, OpenMode::kRead)) {
    if (open_error != nullptr) *open_error = file.open_error();
    return 1;
  }
  // The number is read as the C library reads an unsigned decimal number:
  // white space and a sign may lead, an overflow saturates, a minus sign
  // negates in unsigned arithmetic; the counter keeps the low 16 bits.
  int c = file.get();
  while (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f') c = file.get();
  const bool negative = c == '-';
  if (c == '+' || c == '-') c = file.get();
  constexpr unsigned long kMax = std::numeric_limits<unsigned long>::max();
  unsigned long value = 0;
  bool digits = false;
  bool overflow = false;
  for (; c >= '0' && c <= '9'; c = file.get()) {
    digits = true;
    const auto digit = static_cast<unsigned long>(c - '0');
    if (overflow || value > (kMax - digit) / 10) {
      overflow = true;
      continue;
    }
    value = value * 10 + digit;
  }
  if (!digits) return 0;
  if (overflow) value = kMax;
  else if (negative) value = 0UL - value;
  return static_cast<std::uint16_t>(value & 0xFFFFU);
}

std::string counter_temporary_path(const std::string& counter_path) { return counter_path + ".tmp"; }

bool save_counter(OverwrittenFile& counter, const std::string& path, std::uint16_t value, bool durable) {
  const std::string number = format_text("%u", static_cast<unsigned>(value));
  // Written over the old number in place as long as it is no shorter, which
  // it is but when the counter wraps: the file then holds the old number or
  // the new one at every moment, and no file is replaced. (Replacing a file
  // by renaming makes the file system write it out at once, before every
  // message.)
  if (counter.write(path, number)) return !durable || counter.sync();
  // A shorter number replaces the file whole in one step: a crash never
  // leaves an empty counter, which would restart the MIDs and make the BBS
  // drop new messages as duplicates.
  const std::string temporary = counter_temporary_path(path);
  DosFile file;
  if (!file.open(temporary, OpenMode::kWrite)) return false;
  file.write(number);
  const bool written = (!durable || file.sync()) && file.close();
  if (written && std::rename(temporary.c_str(), path.c_str()) == 0) {
    return !durable || sync_parent_directory(path);
  }
  std::remove(temporary.c_str());
  return false;
}

namespace {

// Saves mid_counter as the counter file, on disk, at the end of a run (or
// when a run ends early). When it cannot, writes "WARNING: ", the open
// failure and "last MID$ used was R%.4X-%s" and returns false; the counter
// file then still holds a number no MID given out passes, since MIDs are
// saved ahead.
bool save_counter_at_end(const RunConfig& config, RunFiles& files, const MidState& mids) {
  if (save_counter(files.counter, config.counter_path, mids.mid_counter, true)) return true;
  report("WARNING: ");
  report(could_not_open_for_writing(config.counter_path));
  report(format_text("last MID$ used was R%.4X-%s\n\n", static_cast<unsigned>(mids.mid_counter),
                     config.short_hname.c_str()));
  return false;
}

}  // namespace

Journal::Journal(const RunConfig& config, RunFiles& files, MidState& mids, Outbox& outbox)
    : config_(config),
      files_(files),
      mids_(mids),
      outbox_(outbox),
      progress_path_(progress_path(config.counter_path)) {
  // Every block of MIDs is on disk in the counter file before its first MID
  // is used.
  mids_.save_ahead = [this](std::uint16_t value) {
    return save_counter(files_.counter, config_.counter_path, value, true);
  };
}

Outcome Journal::resume(DosFile& ifil) {
  int error = 0;
  const std::uint16_t loaded = load_counter(config_.counter_path, &error);
  // A run killed while it replaced the counter file leaves its temporary
  // copy; the counter file itself is whole either way.
  ::unlink(counter_temporary_path(config_.counter_path).c_str());
  // A counter file that is there but cannot be read would restart the MIDs,
  // and the BBS would throw the new messages away as duplicates of old ones.
  if (error != 0 && error != ENOENT && error != ENOTDIR) {
    report(could_not_open_for_reading(config_.counter_path));
    return Outcome::end_run(1);
  }
  mids_.mid_counter = loaded;
  mids_.saved_to = loaded;
  next_digest_ = kDigestStart;
  // Checkpoints go on numbering from the last one in the file, whichever
  // export file it was for, so that an old one is never taken for newer.
  if (const std::optional<ProgressPoint> any = read_progress(progress_path_)) last_.sequence = any->sequence;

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
  VORTASH_TRY(undo_after(*point));
  if (point->rename.pending() && point->rename.copy_still_written()) {
    static_cast<void>(apply_list_replacement(point->rename));
  }
  if (!ifil.seek_read(point->offset, point->digest)) {
    report(could_not_open_for_reading(config_.ifil));
    return Outcome::end_run(1);
  }
  const unsigned long long sequence = last_.sequence;
  last_ = *point;
  last_.sequence = sequence;
  last_.rename = ListReplacement{};
  last_.started = false;
  have_checkpoint_ = true;
  next_offset_ = point->offset;
  next_digest_ = point->digest;
  next_record_ = point->record;
  records_seen_ = point->record - 1;
  mids_.mid_counter = point->counter;
  // Said once, when there is something left to do: an export file kept
  // whole after its last record was done is passed over without a word.
  if (!point->done || ifil.identity().size > point->offset) {
    report(format_text("Resuming %s at record %ld (offset %lld)\n", config_.ifil.c_str(), point->record,
                       point->offset));
  }
  return Outcome::proceed();
}

Outcome Journal::undo_after(const ProgressPoint& point) {
  // ofil is cut back under the BBS's import lock, so that the BBS never
  // imports the part that is about to be written again; the lock stays for
  // the first block.
  VORTASH_TRY(outbox_.open());
  block_start_ = std::chrono::steady_clock::now();
  const FileIdentity now = outbox_.identity();
  if (point.ofil.exists ? now.same_file(point.ofil) : now.exists) {
    const long long size = point.ofil.exists ? point.ofil.size : 0;
    if (now.size > size && !outbox_.cut_back_to(size)) {
      report(could_not_write(config_.ofil));
      return Outcome::end_run(1);
    }
  }
  for (const LoggedFile& log : point.logs) undo_appends(log.path, log.identity);
  undo_appends(config_.reply_log_path, point.reply_log);
  return Outcome::proceed();
}

bool Journal::names_log(const std::string& path) const {
  return std::any_of(last_.logs.begin(), last_.logs.end(),
                     [&](const LoggedFile& log) { return log.path == path; });
}

FileIdentity Journal::ofil_now() const {
  if (outbox_.is_open()) return outbox_.identity();
  return identity_of(config_.ofil);
}

// Reply-To.log is held open by the run once a message has opened it: its
// length is known from what the run wrote, without asking the system.
FileIdentity Journal::reply_log_now() {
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

// A list log held open by the run: its length as opened and what the run
// wrote since.
FileIdentity Journal::log_now(const LoggedFile& log) {
  const auto held = files_.logs.find(log.path);
  if (held == files_.logs.end() || !held->second.file.is_open()) return identity_of(log.path);
  FileIdentity now = held->second.opened;
  now.size += held->second.file.bytes_written();
  return now;
}

Outcome Journal::put_on_disk() {
  if (sync_all()) return Outcome::proceed();
  report(could_not_write(config_.ofil));
  return Outcome::end_run(1);
}

bool Journal::sync_all() {
  bool on_disk = !outbox_.is_open() || outbox_.sync();
  for (const std::string& path : block_logs_) {
    const auto held = files_.logs.find(path);
    const bool created = std::any_of(last_.logs.begin(), last_.logs.end(), [&](const LoggedFile& log) {
      return log.path == path && !log.identity.exists;
    });
    if (held != files_.logs.end() && held->second.file.is_open()) {
      on_disk = held->second.file.sync() && on_disk;
      if (created) on_disk = sync_parent_directory(path) && on_disk;
    } else {
      on_disk = sync_file(path, created) && on_disk;
    }
  }
  if (files_.reply_log.is_open()) {
    on_disk = files_.reply_log.sync() && on_disk;
    if (!last_.reply_log.exists) on_disk = sync_parent_directory(config_.reply_log_path) && on_disk;
  }
  if (on_disk) block_logs_.clear();
  return on_disk;
}

ProgressPoint Journal::point_now(bool started) {
  ProgressPoint point;
  point.offset = next_offset_;
  point.digest = next_digest_;
  point.record = next_record_;
  point.counter = mids_.mid_counter;
  point.ofil = ofil_now();
  point.reply_log = started ? reply_before_ : reply_log_now();
  point.logs = last_.logs;
  for (LoggedFile& log : point.logs) {
    // The record the run stopped in is cut back from its logs by the next run.
    log.identity = started && log.path == open_log_ ? log_before_ : log_now(log);
  }
  point.started = started;
  return point;
}

Outcome Journal::checkpoint(const ListReplacement* replacement, bool done) {
  ProgressPoint point = point_now(false);
  point.done = done;
  if (replacement != nullptr) point.rename = *replacement;
  if (!file_.write_checkpoint(point)) {
    report(could_not_write(file_.path()));
    return Outcome::end_run(1);
  }
  last_ = point;
  have_checkpoint_ = true;
  return Outcome::proceed();
}

Outcome Journal::end_block(const ListReplacement* replacement) {
  // Nothing is claimed before what the claim counts on is on disk: the
  // counter is, since every block of MIDs is saved ahead on disk.
  VORTASH_TRY(put_on_disk());
  VORTASH_TRY(checkpoint(replacement));
  // Only now may the BBS import what the block wrote.
  return outbox_.close();
}

Outcome Journal::before_record(const std::string& log_path) {
  if (first_) {
    first_ = false;
    // The first save of the counter: MIDs taken now could not be kept
    // without it.
    if (!save_mids_ahead(mids_)) {
      report(could_not_open_for_writing(config_.counter_path));
      first_save_failed_ = true;
      return Outcome::end_run(1);
    }
    if (!file_.open(progress_path_, last_.sequence)) {
      report(could_not_open_for_writing(progress_path_));
      return Outcome::end_run(1);
    }
  }
  if (!have_checkpoint_ || !names_log(log_path)) {
    if (outbox_.is_open()) VORTASH_TRY(end_block());
    // The log as it stands is on disk before a checkpoint names it.
    const FileIdentity log = identity_of(log_path);
    if (log.exists && !sync_file(log_path, false)) {
      report(could_not_write(log_path));
      return Outcome::end_run(1);
    }
    // The records after the checkpoint append only to logs it names: when
    // they do not all fit, the new one alone is named.
    last_.logs.push_back(LoggedFile{log_path, log});
    if (!ProgressFile::fits(last_)) last_.logs.assign(1, LoggedFile{log_path, log});
    VORTASH_TRY(checkpoint());
  }
  // ofil as it stands before the record, once the record has opened it.
  ofil_before_ = outbox_.is_open() ? outbox_.identity().size : -1;
  record_open_ = true;
  counter_before_ = mids_.mid_counter;
  open_log_ = log_path;
  ofil_before_ = outbox_.identity().size;
  for (const LoggedFile& log : last_.logs) {
    if (log.path == log_path) log_before_ = log_now(log);
  }
  reply_before_ = reply_log_now();
  block_logs_.insert(log_path);
  return Outcome::proceed();
}

Outcome Journal::open_output() {
  if (outbox_.is_open()) return Outcome::proceed();
  VORTASH_TRY(outbox_.open());
  block_start_ = std::chrono::steady_clock::now();
  if (record_open_) ofil_before_ = outbox_.identity().size;
  // The BBS has taken ofil away (or emptied it) since the checkpoint: the
  // next checkpoint must not name the old file, nor a later run cut the new
  // one back to the old one's size.
  if (!same_state(outbox_.identity(), last_.ofil)) VORTASH_TRY(checkpoint());
  return Outcome::proceed();
}

Outcome Journal::after_record(DosFile& ifil, const ListReplacement& replacement) {
  record_open_ = false;
  next_offset_ = ifil.read_offset();
  next_digest_ = ifil.read_digest();
  next_record_ = records_seen_ + 1;
  if (replacement.pending()) {
    // The rename is on record, on disk, before it is made: the next run makes
    // it if this one cannot, and never does the record again on the old list.
    VORTASH_TRY(end_block(&replacement));
    static_cast<void>(apply_list_replacement(replacement));
    return Outcome::proceed();
  }
  if (std::chrono::steady_clock::now() - block_start_ >= kBlockTime) return end_block();
  return Outcome::proceed();
}

bool Journal::export_grown(DosFile& ifil) {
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

int Journal::finish(DosFile& ifil) {
  // Every word of the end is said while the export file's lock is held.
  const int status = finish_locked(ifil);
  export_lock_.release();
  return status;
}

int Journal::finish_locked(DosFile& ifil) {
  // Everything the deletion of the export file gives up is on disk first.
  if (!put_on_disk().ok()) return 1;
  // A failed save has said so; the counter file still covers every MID given
  // out, on disk, since its blocks were saved ahead.
  static_cast<void>(save_counter_at_end(config_, files_, mids_));
  if (file_.is_open()) {
    next_offset_ = ifil.read_offset();
    next_digest_ = ifil.read_digest();
    next_record_ = records_seen_ + 1;
    if (!checkpoint(nullptr, true).ok()) return 1;
  }
  if (!outbox_.close().ok()) return 1;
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

int Journal::abandon(int status) {
  const bool started = record_open_;
  // The record the run stopped in is done again from the counter it began
  // with; the counter file keeps every MID given out.
  const std::uint16_t counter_after = mids_.mid_counter;
  if (started) {
    mids_.mid_counter = counter_before_;
    // Nothing of it reaches the BBS: the lock still stands.
    if (outbox_.is_open() && ofil_before_ >= 0) static_cast<void>(outbox_.cut_back_to(ofil_before_));
  }
  // The records done so far need not be done again: a checkpoint after
  // them, when their output can be put on disk; else the next run goes on
  // from the checkpoint before.
  // Said nothing of: the fault that ends the run has been said.
  if (file_.is_open() && (outbox_.is_open() || started) && sync_all()) {
    static_cast<void>(file_.write_checkpoint(point_now(started)));
  }
  record_open_ = false;
  mids_.mid_counter = counter_after;
  outbox_.close_quietly();
  // No MID taken so far may ever be given out again.
  if (!first_save_failed_) static_cast<void>(save_counter_at_end(config_, files_, mids_));
  return status;
}

}  // namespace vortash
