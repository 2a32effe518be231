// The BBS's import lock: a file beside ofil, ofil's path with its extension
// replaced by ".lck" (mail.lck for mail.in, vortash.lck for vortash.imp). The
// BBS does not read its import file while the lock stands, and creates it
// itself while it imports. The program holds it while it appends a block of
// records to ofil and puts them on disk, so the BBS never imports half a
// record nor a record that a power cut could still take back, and waits
// while the BBS holds it. The export file has a lock of the same kind, which
// the BBS takes while it appends to that file; the run takes it at the end of
// the export file.
//
// A lock of the program's names its process and the boot of the system it
// ran on, so that a lock left by a power cut is stale at once for the first
// run after the restart.
//
// It knows files and processes only, nothing of a message, so that the
// writer of ofil and the end of the export file can both stand on it.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "support/outcome.h"

namespace vortash {

// How long the program waits for a lock the BBS holds. The BBS itself removes
// a lock older than 5 minutes, so a lock left by a crash is gone well before.
inline constexpr std::chrono::milliseconds kImportLockWaitLimit = std::chrono::minutes(10);
// How often a lock that stands is tried again.
inline constexpr std::chrono::milliseconds kImportLockRetry = std::chrono::milliseconds(500);
// How long a wait goes on before the run says that it waits: the BBS holds
// its lock for a moment at every import, which is not worth a word.
inline constexpr std::chrono::milliseconds kImportLockQuietWait = std::chrono::seconds(5);

// The clock and the pause of the wait: the system's steady clock and a real
// sleep, unless a test puts in its own so that it need not sleep.
struct LockWait {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> pause;
};

// Replaces the wait of every later acquire() (tests); an empty LockWait
// restores the system's.
void set_lock_wait(LockWait wait);

// Puts the lock state of the process back as a fresh process has it: the
// system's wait, no lock counted as held, the process id to be asked again.
// REQUIRES: no ImportLock holds a lock.
void reset_lock_state();

// `path` with the extension of its file name (from its last '.') replaced by
// `extension`, or `extension` appended when the name has none: the way the
// BBS names a file's lock, and this program the files beside its counter.
std::string with_extension(std::string_view path, std::string_view extension);

// ofil's lock: with_extension(ofil, ".lck").
std::string import_lock_path(std::string_view ofil);

// The boot id of the running system, empty when it cannot be read.
const std::string& current_boot_id();

// Who holds a lock file, as a run would judge it: nothing stands there; it
// names no process (the BBS's lock); it names a live process; or it is
// stale, a run removes it at once: it names a process that is gone or a
// boot that is over, or it is a lock of the program's (read-only) that holds
// no process id, left by a run killed as it made it or by a power cut.
struct LockHolder {
  bool stands = false;
  long pid = 0;       // 0: names no process
  bool gone = false;  // stale
};
LockHolder lock_holder(const std::string& lock_path);

// One hold of the lock of one ofil; the lock file is removed when the hold
// ends (release() or the ImportLock going away).
class ImportLock {
 public:
  ImportLock() = default;
  ~ImportLock() { release(); }
  ImportLock(const ImportLock&) = delete;
  ImportLock& operator=(const ImportLock&) = delete;

  // Creates the lock file of `ofil` (read-only), holding the process id and
  // the boot id (with `durable`, on disk, name and text, before it returns),
  // trying again every kImportLockRetry while it stands. A lock that names a
  // process that is gone (a run that was killed) is removed at once, with
  // "Removed stale lock %s of process %ld\n", and so is a read-only one left
  // empty ("Removed stale lock %s left empty by a run that was killed\n"); a
  // lock that names none and is writable is the BBS's and is
  // waited for, with "Waiting for the lock %s to go\n" once the wait has
  // lasted kImportLockQuietWait. After kImportLockWaitLimit it reports "Could
  // not lock %s\n\n" (the lock file's path) and fails with status 1, holding
  // nothing; a stop signal ends the wait with status 128 + its number. When
  // the file cannot be created for another reason (its folder is missing or
  // closed to the program), the run goes on without the lock, and opening the
  // file it guards reports what is wrong.
  Outcome acquire(const std::string& ofil, bool durable = false);

  // Removes the lock file when this hold created it; does nothing otherwise.
  void release();

  // True iff this hold created the lock file and has not removed it.
  bool held() const { return !path_.empty(); }

 private:
  std::string path_;  // the lock file created, empty when none is held
  std::string key_;   // its key among the locks the process holds
};

}  // namespace vortash
