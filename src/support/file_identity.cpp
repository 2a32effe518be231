/*
 * Turns stat results into FileIdentity values, cuts files back and syncs files and folders by
 * path. Both lookups go through identity_of_stat; a failed stat gives a default identity, which
 * same_file never matches.
 */
#include "support/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vortash {

namespace {

// Works on the text alone: "mail.in" gives ".", "/mail.in" gives "/", "spool/mail.in" gives
// "spool".
std::string parent_directory(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
}  // namespace

FileIdentity identity_of_stat(const struct stat& info) {
  FileIdentity id;
  id.device = static_cast<unsigned long long>(info.st_dev);
  id.inode = static_cast<unsigned long long>(info.st_ino);
  id.size = static_cast<long long>(info.st_size);
  id.exists = true;
  return id;
}

FileIdentity identity_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return FileIdentity{};
  return identity_of_stat(info);
}

FileIdentity identity_of_descriptor(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return FileIdentity{};
  return identity_of_stat(info);
}

bool cut_back_file(const std::string& path, const FileIdentity& left, long long size) {
  const FileIdentity now = identity_of(path);
  // The size test keeps truncate from lengthening the file: with `size` 100, a file of 80 bytes
  // stays as it is.
  if (!now.same_file(left) || now.size <= size) return false;
  return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

bool sync_parent_directory(const std::string& path) {
  const int fd = ::open(parent_directory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

bool sync_file(const std::string& path, bool folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file counts as done; another error, such as EACCES, is a failure.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const bool synced = !regular || ::fsync(fd) == 0;
  ::close(fd);
  // The folder is synced only once the file's own fsync has succeeded, and not for a device.
  return synced && (!regular || !folder || sync_parent_directory(path));
}

}  // namespace vortash
