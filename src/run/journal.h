// The run's journal: what the run puts on disk, when and why, so that
// whatever ends a run (a kill, a signal, a fault, a power cut) the runs that
// follow give the BBS every copy exactly once, give no MID to two different
// copies, leave no line of ofil outside a whole record and log every record
// exactly once. Only the message loop calls it; it owns the progress record
// (below), the counter file, the held-back list rename and the undo
// of a run cut short.
//
// The run writes ofil in blocks of message records. In order, for a block:
// 1. Before the block's first byte reaches ofil, the BBS's import lock of
//    ofil is made and put on disk (see ImportLock): a power cut leaves it
//    standing, so the BBS imports nothing of the block until a run has cut
//    back what the cut lost. The lock names the boot it was made in, so the
//    first run after a restart takes it over at once.
// 2. When ofil is no longer the file (or the size) the last checkpoint
//    names, the BBS has imported it meanwhile: a checkpoint names it as it
//    stands now, before anything is appended.
// 3. Before a record whose list log the last checkpoint does not name, the
//    block ends and a checkpoint names that log as it stands: a record done
//    again after a restart cuts back only the logs a checkpoint names.
// 4. Every block of MIDs is saved in the counter file, on disk, before the
//    first of them is written (see message/mid.h); the counter file never
//    falls behind a MID that reached ofil.
// 5. The block's records are appended; their copies, list-log lines and
//    Reply-To.log lines stay in the page cache.
// 6. The block ends at the first record end after kBlockTime, before a list
//    change is made, and at the end of the run: ofil is put on disk, then
//    every log the block wrote, then a checkpoint (export offset, counter,
//    and the identity and size of ofil, of Reply-To.log and of every list log
//    a later record may append to) is written and put on disk.
// 7. Only then the import lock goes: every byte the BBS may import is on
//    disk, and so is the checkpoint that tells a later run where to go on.
// 8. A list change is renamed over its list only after the checkpoint of
//    step 6 records it; the list's folder is put on disk before the next
//    block's first byte.
// 9. At the end: the counter is saved on disk, a checkpoint marks the export
//    file done, the export file is deleted and its folder put on disk, and
//    only then the progress record goes.
//
// A run that finds a checkpoint for its export file (its bytes up to the
// checkpoint unchanged) takes the import lock, cuts ofil and every log the
// checkpoint names back to the sizes it names (when they are still the same
// files), makes a list rename it records, and does the records after it
// again from the counter it names: their copies get the same MIDs, and the
// BBS refuses those it already has.
//
// What a power cut can still cost: the BBS removes an import lock older than
// five minutes. When no run comes within five minutes of the restart, the
// BBS may import a tail of ofil that the cut tore or filled with zeros. A run
// at boot (from cron's @reboot or the systemd unit) closes that window.
// A fault that ends a run between records (a stop signal, a file that cannot
// be opened) cuts back the record it was in, ends the block with a
// checkpoint before that record and gives the lock back.
//
// The progress record: how far the run has come through its export file.
// The record lives in a small file beside the counter file (KivorBID.pos
// beside KivorBID.nr), written over in place. It holds two slots, and every
// checkpoint goes into the slot the one before did not use, with a sequence
// number one higher; a run trusts the whole slot with the highest number,
// wherever in the file it stands. A power cut in the middle of writing one
// slot may leave that slot in any state, but the other slot, put on disk
// before and not written since, stays whole. Each slot carries a digest of
// itself, so a slot half written is known as such. A slot that outgrows its
// place (a run that names many list logs) moves to the end of the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "message/list_replacement.h"
#include "message/mid.h"
#include "message/outbox.h"
#include "message/run_config.h"
#include "support/file_identity.h"
#include "support/dos_file.h"
#include "support/import_lock.h"
#include "support/outcome.h"

namespace vortash {

struct RunFiles;

// A log the records after a checkpoint may append to, as it stood then.
struct LoggedFile {
  std::string path;
  FileIdentity identity;
};

struct ProgressPoint {
  // The number of the checkpoint: each one written is one higher.
  unsigned long long sequence = 0;
  // The export file: where the next record begins (a byte offset), the digest
  // of every byte before it (see support/digest.h), and the number of that
  // record, the records of the file counted from 1.
  long long offset = 0;
  std::uint64_t digest = 0;
  long record = 1;
  // mid_counter before the next record.
  std::uint16_t counter = 0;
  // ofil and Reply-To.log as they stood, on disk, at the checkpoint.
  FileIdentity ofil;
  FileIdentity reply_log;
  // Every list log that a record after the checkpoint may append to, as it
  // stood on disk at the checkpoint. A record whose log is not among them
  // is preceded by a new checkpoint that names it.
  std::vector<LoggedFile> logs;
  // The run stopped inside the next record, after cutting back what that
  // record had written: a next run does it again with the same MIDs.
  bool started = false;
  // The record before has changed a list: its list copy file is still to be
  // renamed over the list (or has been already, when it is gone).
  ListReplacement rename;
  // Every record of the export file up to `offset`, its end as read, is done.
  bool done = false;
};

// The path of the progress file: `counter_path` with its extension replaced
// by ".pos".
std::string progress_path(std::string_view counter_path);

// One slot as it stands in the file. Exposed for tests.
std::string encode_progress_slot(char slot, const ProgressPoint& point);
// Reads a slot's text; false when it is not a whole, well-formed slot.
bool decode_progress_slot(std::string_view text, char& slot, ProgressPoint& point);

// Reads the progress file at `path`: the whole slot with the highest
// sequence number, empty when it is missing, unreadable or holds no whole
// slot. `open_error` (if given) receives why it could not be opened (ENOENT
// when it is missing), else 0.
std::optional<ProgressPoint> read_progress(const std::string& path, int* open_error = nullptr);

// The point of the progress record at `progress_file` that a run on the
// export file `ifil` goes on from: its last checkpoint, when every byte of
// `ifil` before it is the same as when it was written. Empty when there is
// none. `error` receives why the progress file could not be opened, 0 when
// it was read or is missing (ENOENT, ENOTDIR).
std::optional<ProgressPoint> resume_point(const std::string& progress_file, const std::string& ifil,
                                          int& error);

// The progress file of one run, held open while the run goes on.
class ProgressFile {
 public:
  // The size each slot starts with, and the most one may hold.
  static constexpr std::size_t kSlotSize = 2048;
  static constexpr std::size_t kSlotLimit = 64 * 1024;

  ProgressFile() = default;
  ~ProgressFile();
  ProgressFile(const ProgressFile&) = delete;
  ProgressFile& operator=(const ProgressFile&) = delete;

  // Opens (creating it when missing) the progress file at `path`; the next
  // checkpoint gets a sequence number above `last_sequence`. Returns false
  // when it cannot be opened for writing.
  bool open(const std::string& path, unsigned long long last_sequence);
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // True iff `point` fits in a slot.
  static bool fits(const ProgressPoint& point);

  // Writes `point` as the next checkpoint, into the slot the last one did
  // not use, and puts it on disk. REQUIRES: what the point counts on is on
  // disk already.
  bool write_checkpoint(ProgressPoint point);

  void close();

 private:
  int fd_ = -1;
  std::string path_;
  unsigned long long sequence_ = 0;
  // Where each slot stands in the file, and how many bytes it may fill.
  long long offset_[2] = {0, static_cast<long long>(kSlotSize)};
  std::size_t room_[2] = {kSlotSize, kSlotSize};
  long long end_ = 2 * static_cast<long long>(kSlotSize);  // the end of the slots
  bool directory_synced_ = false;
};

// A block of records ends at the first record end after this much time, so
// the BBS never waits long for its import lock.
inline constexpr std::chrono::milliseconds kBlockTime = std::chrono::milliseconds(200);

class Journal {
 public:
  Journal(const RunConfig& config, RunFiles& files, MidState& mids, Outbox& outbox);
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Before the first record: loads the counter and reads the progress file;
  // when it holds a checkpoint for the export file `ifil`, undoes what came
  // after it (under the import lock, which the first block then keeps),
  // makes a rename it recorded, moves `ifil` to it and sets mid_counter,
  // saying "Resuming %s at record %ld (offset %lld)\n"; otherwise starts
  // `ifil` at its beginning. Fails with status 1 when the counter or the
  // progress file cannot be read or ofil's import lock cannot be taken.
  Outcome resume(DosFile& ifil);

  // The number the next record found gets.
  long next_record_number() { return ++records_seen_; }

  // A record begins, to be logged in `log_path`: see steps 3 and 4 above.
  // Fails with status 1 when the counter, ofil or the progress file cannot
  // be written.
  Outcome before_record(const std::string& log_path);

  // The record begun last is about to write to ofil: unless a block is
  // open, one begins (steps 1 and 2). Fails with status 1 when ofil's lock
  // cannot be taken or ofil cannot be opened or the progress file written.
  Outcome open_output();

  // The record begun last is complete in ofil and `ifil` stands after it:
  // the block ends when its time is up or `replacement` is pending, and the
  // list change is made. Fails with status 1 when ofil or the progress file
  // cannot be written.
  Outcome after_record(DosFile& ifil, const ListReplacement& replacement);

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

  // The end of a complete run: step 9 above. Returns the exit status: 0, or
  // 1 with "Could not delete %s\n\n" when the export file cannot be deleted.
  int finish(DosFile& ifil);

  // The run ends before its end with `status` (a fault, or a stop signal
  // between records): the record it was in is cut back from ofil, the block
  // ends with a checkpoint before that record (naming its logs as they were
  // before it, for the next run to cut back), and the counter is saved.
  // Returns `status`.
  int abandon(int status);

 private:
  int finish_locked(DosFile& ifil);
  Outcome undo_after(const ProgressPoint& point);
  // Ends the block: ofil and the logs on disk, a checkpoint, the lock gone.
  Outcome end_block(const ListReplacement* replacement = nullptr);
  Outcome put_on_disk();
  bool sync_all();
  ProgressPoint point_now(bool started);
  Outcome checkpoint(const ListReplacement* replacement = nullptr, bool done = false);
  FileIdentity ofil_now() const;
  FileIdentity reply_log_now();
  FileIdentity log_now(const LoggedFile& log);
  bool names_log(const std::string& path) const;

  const RunConfig& config_;
  RunFiles& files_;
  MidState& mids_;
  Outbox& outbox_;
  CounterFile counter_;
  const std::string progress_path_;
  ProgressFile file_;
  // Where the next record begins.
  long long next_offset_ = 0;
  std::uint64_t next_digest_ = 0;
  long next_record_ = 1;
  // The checkpoint last written, or the one the run went on from.
  ProgressPoint last_;
  bool have_checkpoint_ = false;
  long records_seen_ = 0;
  bool first_ = true;
  bool resumed_ = false;  // the progress file held a point for this export file
  bool first_save_failed_ = false;
  std::chrono::steady_clock::time_point block_start_;
  std::set<std::string> block_logs_;  // the list logs the block wrote to
  // The record begun and not yet done, and ofil, its list log and
  // Reply-To.log as they stood before it.
  bool record_open_ = false;
  std::uint16_t counter_before_ = 0;
  std::string open_log_;
  long long ofil_before_ = 0;
  FileIdentity log_before_;
  FileIdentity reply_before_;
  // Reply-To.log as it stood when the run first found it open, and how much
  // the run had written to it then.
  bool reply_log_known_ = false;
  FileIdentity reply_log_;
  long long reply_log_written_ = 0;
  ImportLock export_lock_;  // the export file's lock, held from its end to its deletion
  Outcome export_failure_ = Outcome::proceed();
};

}  // namespace vortash
