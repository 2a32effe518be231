// The MID: the run-wide counter of the last MID assigned and the MID that the
// next output message carries.
//
// A MID must never be given to two different messages: the BBS refuses a
// message whose MID it has seen, and that copy is lost. So the counter file
// is saved ahead of use, like a database sequence: before a MID beyond the
// number the counter file holds is taken, the file is saved a block further
// on and put on disk. After a crash the next run starts from that number, so
// MIDs may be skipped but never given out again. The first block of a run is
// kMidBlock MIDs; each later one twice the one before, up to kMidBlockLimit,
// so that a run that gives out a great many MIDs waits on the disk only now
// and then, while a crash never skips more than one block.
//
// Part of the vocabulary that every step shares about one run and one
// message: the outbox takes the MIDs and saves the counter file ahead through
// the CounterFile the run's journal owns; the journal loads it and saves it
// at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "message/run_config.h"
#include "support/dos_file.h"

namespace vortash {

// How many MIDs are saved ahead at a time: first, and at the most.
inline constexpr unsigned kMidBlock = 256;
inline constexpr unsigned kMidBlockLimit = 4096;

// The counter file: the number of the last MID that may be given out.
class CounterFile {
 public:
  explicit CounterFile(std::string path) : path_(std::move(path)) {}
  CounterFile(const CounterFile&) = delete;
  CounterFile& operator=(const CounterFile&) = delete;

  const std::string& path() const { return path_; }

  // Saves `value` in decimal; false on failure. Written over in place while
  // the number does not get shorter, else replaced through a temporary file
  // and a rename. With `durable`, it is on disk when this returns true.
  bool save(std::uint16_t value, bool durable);

 private:
  std::string path_;
  OverwrittenFile file_;
};

// The counter file at `path`: its number, 1 when it cannot be opened, 0 when
// it holds none. When it cannot be opened, `open_error` (if given) receives
// why (ENOENT when there is no such file), else 0.
std::uint16_t load_counter(const std::string& path, int* open_error = nullptr);

// The temporary file through which CounterFile::save replaces the counter file.
std::string counter_temporary_path(const std::string& counter_path);

struct MidState {
  // Number of the last MID assigned; wraps from 65535 to 0.
  std::uint16_t mid_counter = 0;
  // The MID the next output message carries; empty when none is pending.
  std::string mid_text;
  // Where the MIDs are saved ahead, on disk. None: nothing is saved ahead
  // (in-process tests of the writers).
  CounterFile* counter = nullptr;
  // The number the counter file holds on disk: MIDs up to it may be given.
  std::uint16_t saved_to = 0;
  // The size of the next block saved ahead.
  unsigned block = kMidBlock;
};

// The MID of `value`: "R%.4X-%s" with short_hname, such as R002A-N0XBBS.
std::string format_mid(std::uint16_t value, const std::string& short_hname);

// True iff `word` is a MID as format_mid makes them with `short_hname`:
// "R", four hexadecimal digits, "-" and short_hname, in any case.
bool is_mid_of(std::string_view word, std::string_view short_hname);

// True iff `value` lies ahead of `from` by less than half the counter's
// range: the counter, wrapping at 65535, still has to reach it.
bool counter_ahead(std::uint16_t value, std::uint16_t from);

// Saves the counter file a block ahead of mid_counter (see above). Returns
// false when it could not be saved; nothing changes then.
bool save_mids_ahead(MidState& mids);

// Increments mid_counter (wrapping) and makes mid_text the MID of the new
// value, saving the counter file ahead first when the new value lies beyond
// it. Returns false, taking no MID, when that save fails.
[[nodiscard]] bool take_mid(const RunConfig& config, MidState& mids);

}  // namespace vortash
