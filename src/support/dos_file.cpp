#include "support/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace vortash {

namespace {
constexpr int kCtrlZ = 26;
constexpr std::size_t kReadBlock = 16384;
constexpr std::size_t kWriteBlock = 16384;

const char* mode_text(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead: return "rb";
    case OpenMode::kWrite: return "wb";
    case OpenMode::kAppend: return "ab";
    case OpenMode::kReadUpdate: return "r+b";
    case OpenMode::kWriteUpdate: return "w+b";
  }
  return "rb";
}
}  // namespace

LineEnd first_line_end(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return LineEnd::kCrLf;
  LineEnd found = LineEnd::kCrLf;
  int previous = EOF;
  for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
    if (c == '\n') {
      if (previous != '\r') found = LineEnd::kLf;
      break;
    }
    // A Ctrl-Z is dropped on reading, so it stands between no CR and its LF.
    if (c != kCtrlZ) previous = c;
  }
  std::fclose(file);
  return found;
}

DosFile::~DosFile() { close(); }

// A new file holds nothing to close, so the move assignment does it all.
DosFile::DosFile(DosFile&& other) noexcept { *this = std::move(other); }

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    close();
    file_ = std::exchange(other.file_, nullptr);
    buffer_ = std::move(other.buffer_);
    stdio_buffer_ = std::move(other.stdio_buffer_);
    pos_ = std::exchange(other.pos_, 0);
    end_ = std::exchange(other.end_, 0);
    failed_ = other.failed_;
    open_error_ = other.open_error_;
    at_end_ = other.at_end_;
    raw_reads_ = other.raw_reads_;
    regular_ = other.regular_;
    fill_at_start_ = other.fill_at_start_;
    whole_file_read_ = other.whole_file_read_;
    last_byte_ = other.last_byte_;
    raw_offset_ = other.raw_offset_;
    digested_ = other.digested_;
    digest_ = other.digest_;
    digesting_ = other.digesting_;
    end_check_ = std::move(other.end_check_);
    end_checked_ = other.end_checked_;
    written_ = other.written_;
    last_op_ = other.last_op_;
    line_end_ = other.line_end_;
  }
  return *this;
}

bool DosFile::open(const std::string& path, OpenMode mode) {
  close();
  failed_ = false;
  last_byte_ = -1;
  last_op_ = LastOp::kNone;
  pos_ = end_ = 0;
  raw_offset_ = 0;
  digested_ = 0;
  digest_ = kDigestStart;
  digesting_ = false;
  end_checked_ = false;
  written_ = 0;
  open_error_ = 0;
  at_end_ = false;
  raw_reads_ = false;
  regular_ = false;
  fill_at_start_ = true;
  whole_file_read_ = false;
  errno = 0;
  file_ = std::fopen(path.c_str(), mode_text(mode));
  if (file_ == nullptr) {
    open_error_ = errno != 0 ? errno : ENOENT;
    return false;
  }
  if (mode != OpenMode::kRead) {
    // The C library's own buffer would cost a file status call per file.
    if (!stdio_buffer_) stdio_buffer_ = std::make_unique_for_overwrite<char[]>(kWriteBlock);
    std::setvbuf(file_, stdio_buffer_.get(), _IOFBF, kWriteBlock);
    return true;
  }
  // A directory standing at the path is no file, although the system lets it
  // be opened for reading (every other mode refuses it by itself).
  struct stat info {};
  if (::fstat(fileno(file_), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file_);
    file_ = nullptr;
    open_error_ = EISDIR;
    return false;
  }
  // Reading goes through this file's own block buffer only, straight from
  // the file: the stream is only ever moved to absolute places.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  raw_reads_ = true;
  regular_ = S_ISREG(info.st_mode);
  return true;
}

bool DosFile::close() {
  if (file_ == nullptr) return !failed_;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  pos_ = end_ = 0;
  whole_file_read_ = false;
  return !failed_;
}

void DosFile::switch_to(LastOp op) {
  // A stream open for update must be flushed or positioned between reading and writing.
  if (last_op_ != LastOp::kNone && last_op_ != op) {
    if (last_op_ == LastOp::kWrite) {
      if (std::fflush(file_) != 0) failed_ = true;
      at_end_ = false;
    } else {
      drop_read_buffer();
    }
  }
  last_op_ = op;
}

void DosFile::drop_read_buffer() {
  // The file stands where the buffered bytes end; writing goes on where reading stopped.
  const auto unread = static_cast<long>(end_ - pos_);
  std::fseek(file_, -unread, SEEK_CUR);
  pos_ = end_ = 0;
  whole_file_read_ = false;
}

bool DosFile::fill() {
  for (;;) {
    // A short block has met the end of the file: no further read is made
    // until the file is moved in, or has grown. The block stays, for a
    // rewind.
    if (at_end_) {
      if (!end_check_ || end_checked_) {
        pos_ = end_;
        return false;
      }
      end_checked_ = true;
      if (!end_check_()) {
        pos_ = end_;
        return false;
      }
      at_end_ = false;
      end_checked_ = false;
    }
    // The block read before is done with: it counts as read.
    if (digesting_) {
      digest_ = digest_bytes(digest_, std::string_view(buffer_.get() + digested_, end_ - digested_));
    }
    raw_offset_ += static_cast<long long>(end_);
    digested_ = 0;
    pos_ = end_ = 0;
    const bool at_start = std::exchange(fill_at_start_, false);
    whole_file_read_ = false;
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kReadBlock);
    if (!raw_reads_) {
      end_ = std::fread(buffer_.get(), 1, kReadBlock, file_);
      if (end_ < kReadBlock) at_end_ = true;
      if (end_ > 0) return true;
      continue;
    }
    ssize_t got = 0;
    do {
      got = ::read(fileno(file_), buffer_.get(), kReadBlock);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      at_end_ = true;
      whole_file_read_ = at_start && got == 0 && regular_;
      continue;
    }
    end_ = static_cast<std::size_t>(got);
    // A regular file gives less than asked for only at its end.
    if (regular_ && end_ < kReadBlock) {
      at_end_ = true;
      whole_file_read_ = at_start;
    }
    return true;
  }
}

int DosFile::get() {
  if (file_ == nullptr) return EOF;
  switch_to(LastOp::kRead);
  for (;;) {
    if (pos_ == end_ && !fill()) return EOF;
    const auto c = static_cast<unsigned char>(buffer_[pos_++]);
    if (c == '\r' || c == kCtrlZ) continue;
    last_byte_ = c;
    return c;
  }
}

bool DosFile::read_piece(std::string& piece, std::size_t max_chars) {
  piece.clear();
  if (file_ == nullptr) return false;
  switch_to(LastOp::kRead);
  while (piece.size() < max_chars) {
    if (pos_ == end_ && !fill()) break;
    // Take a run of plain bytes at once, up to a line end, a CR or a Ctrl-Z.
    const char* start = buffer_.get() + pos_;
    const std::size_t room = std::min(end_ - pos_, max_chars - piece.size());
    std::size_t run = 0;
    while (run < room && start[run] != '\n' && start[run] != '\r' && start[run] != kCtrlZ) ++run;
    piece.append(start, run);
    pos_ += run;
    if (run > 0) last_byte_ = static_cast<unsigned char>(start[run - 1]);
    if (run == room) continue;
    const char stop = start[run];
    ++pos_;
    if (stop == '\r' || stop == kCtrlZ) continue;
    piece.push_back('\n');
    last_byte_ = '\n';
    break;
  }
  return !piece.empty();
}

void DosFile::write(std::string_view text) {
  if (file_ == nullptr) {
    failed_ = true;
    return;
  }
  switch_to(LastOp::kWrite);
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::string_view run = text.substr(0, lf);
    if (!run.empty() && std::fwrite(run.data(), 1, run.size(), file_) != run.size()) failed_ = true;
    written_ += static_cast<long long>(run.size());
    if (lf == std::string_view::npos) break;
    const std::string_view line_end = line_end_ == LineEnd::kLf ? "\n" : "\r\n";
    if (std::fwrite(line_end.data(), 1, line_end.size(), file_) != line_end.size()) failed_ = true;
    written_ += static_cast<long long>(line_end.size());
    text.remove_prefix(lf + 1);
  }
}

OverwrittenFile::~OverwrittenFile() { close(); }

void OverwrittenFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool OverwrittenFile::write(const std::string& path, std::string_view text) {
  std::string bytes;
  append_dos_text(bytes, text);
  if (fd_ >= 0 && path != path_) close();
  if (fd_ < 0) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return false;
    path_ = path;
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
      close();
      return false;
    }
    size_ = static_cast<std::size_t>(info.st_size);
  }
  if (size_ > bytes.size()) {
    close();
    return false;
  }
  if (!write_all_at(fd_, bytes, 0)) {
    close();
    return false;
  }
  size_ = bytes.size();
  return true;
}

bool OverwrittenFile::sync() { return fd_ >= 0 && ::fdatasync(fd_) == 0; }

void append_dos_text(std::string& out, std::string_view text) {
  for (;;) {
    const std::size_t lf = text.find('\n');
    out.append(text.substr(0, lf));
    if (lf == std::string_view::npos) return;
    out.append("\r\n");
    text.remove_prefix(lf + 1);
  }
}

bool DosFile::flush() {
  if (file_ == nullptr) return !failed_;
  if (std::fflush(file_) != 0) failed_ = true;
  return !failed_;
}

bool DosFile::sync() {
  if (!flush()) return false;
  if (::fsync(fileno(file_)) != 0) failed_ = true;
  return !failed_;
}

bool DosFile::empty_out() {
  if (file_ == nullptr) return false;
  rewind();
  if (::ftruncate(fileno(file_), 0) != 0) failed_ = true;
  return !failed_;
}

void DosFile::rewind() {
  if (file_ == nullptr) return;
  last_byte_ = -1;
  if (whole_file_read_) {
    // Opened for reading only, so nothing was written since the block was read.
    pos_ = 0;
    return;
  }
  if (last_op_ == LastOp::kWrite && std::fflush(file_) != 0) failed_ = true;
  std::fseek(file_, 0, SEEK_SET);
  at_end_ = false;
  fill_at_start_ = true;
  pos_ = end_ = 0;
  raw_offset_ = 0;
  digested_ = 0;
  digest_ = kDigestStart;
  digesting_ = false;
  last_op_ = LastOp::kNone;
}

bool DosFile::seek_read(long long offset, std::uint64_t digest) {
  if (file_ == nullptr || !raw_reads_) return false;
  if (::lseek(fileno(file_), static_cast<off_t>(offset), SEEK_SET) < 0) return false;
  at_end_ = false;
  pos_ = end_ = 0;
  last_byte_ = -1;
  last_op_ = LastOp::kNone;
  raw_offset_ = offset;
  digested_ = 0;
  digest_ = digest;
  digesting_ = true;
  end_checked_ = false;
  fill_at_start_ = offset == 0;
  whole_file_read_ = false;
  return true;
}

FileIdentity DosFile::identity() const {
  if (file_ == nullptr) return FileIdentity{};
  return identity_of_descriptor(fileno(file_));
}

std::uint64_t DosFile::read_digest() {
  if (buffer_ && pos_ > digested_) {
    digest_ = digest_bytes(digest_, std::string_view(buffer_.get() + digested_, pos_ - digested_));
    digested_ = pos_;
  }
  return digest_;
}

void DosFile::seek_end() {
  if (file_ == nullptr) return;
  if (last_op_ == LastOp::kWrite && std::fflush(file_) != 0) failed_ = true;
  std::fseek(file_, 0, SEEK_END);
  at_end_ = false;
  fill_at_start_ = whole_file_read_ = false;
  pos_ = end_ = 0;
  raw_offset_ = std::ftell(file_);
  digested_ = 0;
  digesting_ = false;
  last_op_ = LastOp::kNone;
}

bool write_all_at(int fd, std::string_view bytes, long long at) {
  ssize_t n = 0;
  do {
    n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(bytes.size());
}

}  // namespace vortash
