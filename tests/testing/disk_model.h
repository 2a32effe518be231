// A model of the disk under one traced run: what an ext4 file system mounted
// with data=ordered may hold after a power cut at any point of that run.
//
// The model takes the run's file-system calls in order (DiskModel::take) and
// builds, for a cut after any of them, a tree of files as a restart would find
// it. What it lets survive follows how that file system orders its writes:
// - Metadata (names, sizes, truncations, renames, unlinks, modes) is one
//   journal committed in order: a cut keeps a prefix of it. Every fsync or
//   fdatasync commits all of it before the call, so the prefix reaches at
//   least the last sync before the cut.
// - A file's data written before an fsync or fdatasync of that file is kept.
// - Appended data never synced may be missing. When the write began inside a
//   block the file already had on disk, its new size is journaled at once
//   and its bytes written later: the file may then end in zeros where the
//   bytes were. A block not yet on disk gets its size only with its bytes.
// - A page never synced since it was written may hold any of its versions
//   since the last sync: the page as it stood after one of the writes to
//   it (never a later write without an earlier one).
// - sync_file_range makes nothing durable; sync and syncfs make everything so.
// Per cut it builds the state that keeps only what was synced, the one that
// keeps everything, and mixed ones drawn from a seed (the same seed, the same
// state), so that a test can run the program again on each of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/syscall_trace.h"

namespace vortash::testing {

// One entry of a tree of files, by its path relative to the tree's root.
struct DiskFile {
  std::string bytes;
  unsigned mode = 0644;
  bool directory = false;
  int inode = -1;  // in a state: the model's number of the file, -1 for a folder
  // Equal in what a reader sees: bytes, mode and kind.
  bool operator==(const DiskFile& other) const {
    return bytes == other.bytes && mode == other.mode && directory == other.directory;
  }
};
using DiskTree = std::map<std::string, DiskFile>;

// The tree below `root` as it stands (regular files and folders only).
DiskTree read_disk_tree(const std::filesystem::path& root);

// The files that outlive the run, by the model's inode number.
using KeptFiles = std::map<int, std::filesystem::path>;

// Makes `tree` below `root` afresh (what stood there is removed). A file
// whose inode is in `kept` (see DiskModel::keep_files) is that very file,
// rewritten in place and linked to its name: the program tells files apart
// by device and inode, and after a restart a file is still the one it was.
void write_disk_tree(const std::filesystem::path& root, const DiskTree& tree, const KeptFiles& kept = {});

// Which of the unsynced writes a state keeps.
enum class Survival {
  kSyncedOnly,  // the metadata up to the last sync, no data that was not synced
  kEverything,  // every call before the cut
  kMixed,       // a journal prefix and a choice per page drawn from the seed
};

class DiskModel {
 public:
  // `root`: the absolute path the run works in (its current directory);
  // `before`: what stood below it, all of it on disk, when the run began;
  // `umask`: the run's file creation mask; `keep`: the folder in which the
  // files of the run are kept, each as <its inode number> (a link made
  // there, by keep_files or by the run's shim, is no call of the run's own).
  DiskModel(std::filesystem::path root, DiskTree before, unsigned umask, std::filesystem::path keep);

  // Takes the run's next call. Calls on files outside `root` and calls that
  // change no file are passed over. Returns false, with `error`, for a call
  // that changes files in a way the model does not know (writev, say).
  bool take(const Syscall& call, std::string& error);

  // The cut points: cut k falls after the k-th change or sync of the run
  // (0: before the first); cuts() is one more than the number of changes.
  std::size_t cuts() const { return ops_.size() + 1; }

  // What the cut before change `cut` is: the call that made that change.
  const std::string& call_at(std::size_t cut) const;

  // The tree a restart finds after a power cut at `cut`.
  // REQUIRES: cut < cuts().
  DiskTree state(std::size_t cut, Survival survival, std::uint32_t seed = 0) const;

  // Links each file that stands below root to the keep folder, so that the
  // file outlives its names: before the run, the files it found
  // (`after_run` false); after it, those it made that still stand.
  void keep_files(bool after_run);

  // The files kept so far.
  const KeptFiles& kept() const { return kept_; }

  // The first names of the files the run made that have no kept file:
  // their device and inode are lost, and a state can only give them new ones.
  std::vector<std::string> unkept() const;

 private:
  enum class Kind { kName, kUnlink, kRename, kTruncate, kChmod, kWrite, kSync, kSyncAll };
  struct Op {
    explicit Op(Kind k) : kind(k) {}
    Kind kind;
    std::string name;  // kName, kUnlink, kRename (from), kChmod
    std::string to;    // kRename
    int inode = -1;    // kName, kTruncate, kWrite, kSync, kChmod (fchmod)
    long long offset = 0;      // kWrite; kTruncate: the new size
    std::string bytes;         // kWrite
    unsigned mode = 0;         // kName (a new file or folder), kChmod
    bool made = false;         // kName: a new file or folder, not a second name of one
    bool folder = false;       // kName: a new folder
    long long size_before = 0; // kWrite: the file's size before it, had every call been kept (what it overwrites in place)
    std::size_t synced_by = SIZE_MAX;  // kWrite: the first sync of its file after it
    std::string call;          // the call that made it
  };
  struct Inode {
    std::string bytes;
    unsigned mode = 0644;
    bool directory = false;
    long long allocated = 0;  // how far its blocks are on disk (a block's end)
  };
  struct Descriptor {
    int inode = -1;     // -1: a file outside root
    std::string path;   // relative to root, for a folder's descriptor
    long long offset = 0;
    bool append = false;
  };

  // The path of `path` (given relative to the directory descriptor `dirfd`,
  // strace's text of it) relative to root; empty when it lies outside.
  std::string inside(const std::string& dirfd, const std::string& path) const;
  std::filesystem::path absolute(const std::string& dirfd, const std::string& path) const;
  void add(Op op, const Syscall& call);

  std::filesystem::path root_;
  unsigned umask_;
  std::filesystem::path keep_;
  KeptFiles kept_;
  std::vector<Inode> initial_;              // by inode number
  std::map<std::string, int> initial_names_;
  std::map<std::string, int> names_;        // as every call kept leaves them
  std::vector<long long> sizes_;            // by inode, the same
  std::map<int, Descriptor> descriptors_;
  std::vector<Op> ops_;
};

}  // namespace vortash::testing
