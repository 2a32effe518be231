// The progress record: how far the run has come through its export file, as
// the journal (run/journal.h) keeps it on disk.
//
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

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message/list_replacement.h"
#include "support/file_identity.h"

namespace vortash {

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

}  // namespace vortash
