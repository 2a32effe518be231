// Which file stands at a path, and the few file-system steps that the run's
// promises rest on: cutting back what a run cut short appended, putting a
// file on disk, and putting a folder on disk after a file in it was created,
// renamed or deleted.
#pragma once

#include <string>

struct stat;

namespace vortash {

// Which file stands at a path, and how long it is: enough to tell whether
// the file a run left is still the one there (the BBS takes the file it
// imports away, and a new one may get the old one's inode only once the old
// one is gone).
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  bool exists = false;

  // True iff both name the same file (device and inode), whatever its size.
  bool same_file(const FileIdentity& other) const {
    return exists && other.exists && device == other.device && inode == other.inode;
  }
};

// The identity of what stands at `path` (exists false when nothing does),
// of an open file, and of a file's status as the system gave it.
FileIdentity identity_of(const std::string& path);
FileIdentity identity_of_descriptor(int fd);
FileIdentity identity_of_stat(const struct stat& info);

// Cuts the file at `path` back to `size` bytes when it is still the file of
// `left` (same device and inode) and is longer than `size`. Returns true when
// it cut, false when there was nothing to cut or the cut failed.
bool cut_back_file(const std::string& path, const FileIdentity& left, long long size);

// Puts the directory that holds `path` on disk, so that a file created,
// renamed or deleted in it stays so after a power cut. Returns false on failure.
bool sync_parent_directory(const std::string& path);

// Puts the regular file at `path` on disk, and with `folder` its folder too.
// True when that worked, and when there is no such file or it is no regular
// file (a device such as /dev/null as ofil has nothing to put on disk).
bool sync_file(const std::string& path, bool folder);

}  // namespace vortash
