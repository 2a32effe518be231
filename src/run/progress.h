// The progress record: how far the run has come through its export file.
//
// A run cut short (a kill, a signal, a power cut, a fault) leaves the export
// file in place; the next run must not send again what already went out, nor
// give a MID to a different copy. So the run records, before each record of
// the export file, where that record begins, the counter at its start and how
// long ofil and the logs were then; the next run that finds the record for
// the export file it opens goes on from there, and does an unfinished record
// again from the same counter, so that its copies carry the same MIDs and the
// BBS refuses those it already has.
//
// The record lives in a small file beside the counter file (KivorBID.pos
// beside KivorBID.nr), written over in place. It holds two slots:
// - the latest point, written before every record and never put on disk by
//   the program; it is trusted only while the machine has not restarted (its
//   boot id is kept with it), since a power cut may have lost what it counts
//   on;
// - the checkpoint, written only after ofil and the counter are on disk, and
//   put on disk itself; it is what a run trusts after a restart.
// Each slot carries a digest of itself, so a slot half written is known as such.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "message/list_replacement.h"
#include "support/file_identity.h"

namespace vortash {

struct ProgressPoint {
  // The export file: where the next record begins (a byte offset), the digest
  // of every byte before it (see support/digest.h), and the number of that
  // record, the records of the file counted from 1.
  long long offset = 0;
  std::uint64_t digest = 0;
  long record = 1;
  // mid_counter before the next record.
  std::uint16_t counter = 0;
  // ofil and Reply-To.log as they stood before the next record.
  FileIdentity ofil;
  FileIdentity reply_log;
  // The next record has begun: its list log as it stood before it. Its output
  // may stand in ofil in part, and its list log and Reply-To.log line too.
  bool started = false;
  std::string log_path;
  FileIdentity log;
  // The record before has changed a list: its list copy file is still to be
  // renamed over the list (or has been already, when it is gone).
  ListReplacement rename;
  // Every record of the export file up to `offset`, its end as read, is done.
  bool done = false;
};

// The path of the progress file: `counter_path` with its extension replaced
// by ".pos".
std::string progress_path(std::string_view counter_path);

// The boot id of the running system, empty when it cannot be read.
std::string current_boot_id();

// One slot as it stands in the file: the point, the slot's text, and the
// boot id it was written under. Exposed for tests and the checker.
std::string encode_progress_slot(char slot, const ProgressPoint& point, std::string_view boot_id);
// Reads a slot's text; false when it is not a whole, well-formed slot.
bool decode_progress_slot(std::string_view text, char& slot, ProgressPoint& point, std::string& boot_id);

// What a progress file holds.
struct ProgressSlots {
  std::optional<ProgressPoint> latest;
  std::string latest_boot_id;
  std::optional<ProgressPoint> checkpoint;
};

// Reads the progress file at `path`; empty slots when it is missing or
// unreadable. `open_error` (if given) receives why it could not be opened
// (ENOENT when it is missing), else 0.
ProgressSlots read_progress(const std::string& path, int* open_error = nullptr);

// The point a run trusts: the latest when it was written since the machine
// last started, else the checkpoint.
std::optional<ProgressPoint> trusted_point(const ProgressSlots& slots, std::string_view boot_id);

// The progress file of one run, held open while the run goes on.
class ProgressFile {
 public:
  ProgressFile() = default;
  ~ProgressFile();
  ProgressFile(const ProgressFile&) = delete;
  ProgressFile& operator=(const ProgressFile&) = delete;

  // Opens (creating it when missing) the progress file at `path`. Returns
  // false when it cannot be opened for writing.
  bool open(const std::string& path, std::string boot_id);
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Writes `point` as the latest point, in place, without putting it on disk.
  bool write_latest(const ProgressPoint& point);
  // Writes `point` as both the checkpoint and the latest point and puts the
  // file on disk. REQUIRES: what the point counts on is on disk already.
  bool write_checkpoint(const ProgressPoint& point);

  // Closes and deletes the file.
  bool remove();
  void close();

 private:
  bool write_slot(char slot, const ProgressPoint& point);

  int fd_ = -1;
  std::string path_;
  std::string boot_id_;
  bool directory_synced_ = false;
};

}  // namespace vortash
