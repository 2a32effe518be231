#include "support/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "support/dos_file.h"

namespace vortash {

RecordFile::~RecordFile() { close(); }

RecordFile::RecordFile(RecordFile&& other) noexcept { *this = std::move(other); }

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    pending_ = std::move(other.pending_);
    ends_ = std::move(other.ends_);
    size_ = other.size_;
    whole_end_ = other.whole_end_;
    failed_ = other.failed_;
  }
  return *this;
}

bool RecordFile::open(const std::string& path) {
  close();
  path_ = path;
  failed_ = false;
  pending_.clear();
  ends_.clear();
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  size_ = whole_end_ = info.st_size;
  return true;
}

void RecordFile::write(std::string_view text) {
  if (fd_ < 0) {
    failed_ = true;
    return;
  }
  if (failed_) return;
  append_dos_text(pending_, text);
  if (pending_.size() >= kBlockSize) push();
}

void RecordFile::write_dos(std::string_view bytes) {
  if (fd_ < 0) {
    failed_ = true;
    return;
  }
  if (failed_) return;
  pending_.append(bytes);
  if (pending_.size() >= kBlockSize) push();
}

bool RecordFile::end_record() {
  if (failed_ || fd_ < 0) return false;
  ends_.push_back(pending_.size());
  if (pending_.size() >= kBlockSize) return push();
  return true;
}

bool RecordFile::flush() {
  if (fd_ < 0 || failed_) return !failed_;
  return push();
}

bool RecordFile::close() {
  if (fd_ < 0) return !failed_;
  flush();
  if (::close(fd_) != 0 && !failed_) {
    failed_ = true;
  }
  fd_ = -1;
  pending_.clear();
  ends_.clear();
  return !failed_;
}

bool RecordFile::push() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    done += static_cast<std::size_t>(n);
    size_ += n;
  }
  // Every record that ended within what reached the file is whole there.
  const off_t start = size_ - static_cast<off_t>(done);
  for (const std::size_t end : ends_) {
    if (end <= done) whole_end_ = start + static_cast<off_t>(end);
  }
  if (failed_) {
    cut_back();
    pending_.clear();
    ends_.clear();
    return false;
  }
  // What follows the last record end belongs to a record still being written.
  pending_.clear();
  ends_.clear();
  return true;
}

void RecordFile::cut_back() {
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || info.st_size != size_) return;
  if (whole_end_ < size_ && ::ftruncate(fd_, whole_end_) == 0) size_ = whole_end_;
}

}  // namespace vortash
