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
    whole_end_ = other.whole_end_;
    identity_ = other.identity_;
    written_back_ = other.written_back_;
    failed_ = other.failed_;
    regular_ = other.regular_;
  }
  return *this;
}

bool RecordFile::open(const std::string& path) {
  close();
  path_ = path;
  failed_ = false;
  pending_.clear();
  ends_.clear();
  const FileIdentity before = identity_;
  identity_ = FileIdentity{};
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  identity_ = identity_of_stat(info);
  regular_ = S_ISREG(info.st_mode);
  whole_end_ = static_cast<long long>(info.st_size);
  // The same file opened again (for the next message): what was sent on
  // before still counts.
  if (!identity_.same_file(before) || written_back_ > identity_.size) written_back_ = identity_.size;
  return true;
}

void RecordFile::write(std::string_view text) {
  if (fd_ < 0) {
    failed_ = true;
    return;
  }
  if (failed_) return;
  append_dos_text(pending_, text);
  if (pending_.size() >= kBlockSize) push_when_full();
}

void RecordFile::write_dos(std::string_view bytes) {
  if (fd_ < 0) {
    failed_ = true;
    return;
  }
  if (failed_) return;
  pending_.append(bytes);
  if (pending_.size() >= kBlockSize) push_when_full();
}

bool RecordFile::end_record() {
  if (failed_ || fd_ < 0) return false;
  ends_.push_back(pending_.size());
  if (pending_.size() >= kBlockSize) return push(pending_.size());
  return true;
}

bool RecordFile::flush() {
  if (fd_ < 0 || failed_) return !failed_;
  return push(pending_.size());
}

bool RecordFile::close() {
  if (fd_ < 0) return !failed_;
  // The result can be ignored here: a failed push sets failed_, which the return value reads.
  flush();
  if (::close(fd_) != 0 && !failed_) {
    failed_ = true;
  }
  fd_ = -1;
  pending_.clear();
  ends_.clear();
  return !failed_;
}

bool RecordFile::sync() {
  if (!flush()) return false;
  // A device such as /dev/null as ofil has nothing to put on disk.
  if (regular_ && ::fsync(fd_) != 0) failed_ = true;
  return !failed_;
}

bool RecordFile::cut_back_to(long long size) {
  if (fd_ < 0) return false;
  pending_.clear();
  ends_.clear();
  if (identity_.size > size && ::ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
  if (identity_.size > size) identity_.size = size;
  whole_end_ = identity_.size;
  if (written_back_ > identity_.size) written_back_ = identity_.size;
  return true;
}

bool RecordFile::push_when_full() {
  // The whole records gathered go out; the record being written waits for
  // its end, unless it alone has outgrown a block.
  if (!ends_.empty()) return push(ends_.back());
  return push(pending_.size());
}

bool RecordFile::push(std::size_t count) {
  std::size_t done = 0;
  long long& size = identity_.size;
  while (done < count) {
    const ssize_t n = ::write(fd_, pending_.data() + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    done += static_cast<std::size_t>(n);
    size += n;
  }
  // Every record that ended within what reached the file is whole there.
  const long long start = size - static_cast<long long>(done);
  std::size_t kept = 0;
  for (const std::size_t end : ends_) {
    if (end <= done) {
      // start is the file offset of the first byte in pending_. If the file had 1000 bytes, 300
      // more arrived before the error and records end at 200 and 400, whole_end_ becomes 1200 and
      // cut_back trims the file from 1300 to 1200.
      whole_end_ = start + static_cast<long long>(end);
    } else if (!failed_) {
      // Offsets in ends_ count from the front of pending_, which loses its first count bytes
      // below.
      ends_[kept++] = end - count;
    }
  }
  if (failed_) {
    cut_back();
    pending_.clear();
    ends_.clear();
    return false;
  }
  ends_.resize(kept);
  pending_.erase(0, count);
  if (size - written_back_ >= kWritebackSize) {
    static_cast<void>(::sync_file_range(fd_, static_cast<off_t>(written_back_),
                                        static_cast<off_t>(size - written_back_), SYNC_FILE_RANGE_WRITE));
    written_back_ = size;
  }
  return true;
}

void RecordFile::cut_back() {
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || static_cast<long long>(info.st_size) != identity_.size) return;
  if (whole_end_ < identity_.size && ::ftruncate(fd_, static_cast<off_t>(whole_end_)) == 0) {
    identity_.size = whole_end_;
  }
}

}  // namespace vortash
