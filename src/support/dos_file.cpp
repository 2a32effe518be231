#include "support/dos_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace vortash {

namespace {
constexpr int kCtrlZ = 26;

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

DosFile::~DosFile() { close(); }

DosFile::DosFile(DosFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      at_ctrl_z_(other.at_ctrl_z_),
      failed_(other.failed_),
      last_byte_(other.last_byte_),
      last_op_(other.last_op_) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    close();
    file_ = std::exchange(other.file_, nullptr);
    at_ctrl_z_ = other.at_ctrl_z_;
    failed_ = other.failed_;
    last_byte_ = other.last_byte_;
    last_op_ = other.last_op_;
  }
  return *this;
}

bool DosFile::open(const std::string& path, OpenMode mode) {
  close();
  failed_ = false;
  at_ctrl_z_ = false;
  last_byte_ = -1;
  last_op_ = LastOp::kNone;
  file_ = std::fopen(path.c_str(), mode_text(mode));
  if (file_ == nullptr) return false;
  // A directory standing at the path is no file, although the system lets it be opened for reading.
  struct stat info {};
  if (::fstat(fileno(file_), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  return true;
}

bool DosFile::close() {
  if (file_ == nullptr) return !failed_;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

void DosFile::switch_to(LastOp op) {
  // A stream open for update must be flushed or positioned between reading and writing.
  if (last_op_ != LastOp::kNone && last_op_ != op) {
    if (last_op_ == LastOp::kWrite) {
      if (std::fflush(file_) != 0) failed_ = true;
    } else {
      std::fseek(file_, 0, SEEK_CUR);
    }
  }
  last_op_ = op;
}

int DosFile::get() {
  if (file_ == nullptr || at_ctrl_z_) return EOF;
  switch_to(LastOp::kRead);
  for (;;) {
    const int c = getc_unlocked(file_);
    if (c == '\r') continue;
    if (c == kCtrlZ) {
      at_ctrl_z_ = true;
      return EOF;
    }
    if (c != EOF) last_byte_ = c;
    return c;
  }
}

bool DosFile::read_piece(std::string& piece, std::size_t max_chars) {
  piece.clear();
  while (piece.size() < max_chars) {
    const int c = get();
    if (c == EOF) break;
    piece.push_back(static_cast<char>(c));
    if (c == '\n') break;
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
    if (lf == std::string_view::npos) break;
    if (std::fwrite("\r\n", 1, 2, file_) != 2) failed_ = true;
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

void DosFile::rewind() {
  if (file_ == nullptr) return;
  if (last_op_ == LastOp::kWrite && std::fflush(file_) != 0) failed_ = true;
  std::fseek(file_, 0, SEEK_SET);
  at_ctrl_z_ = false;
  last_byte_ = -1;
  last_op_ = LastOp::kNone;
}

void DosFile::seek_end() {
  if (file_ == nullptr) return;
  if (last_op_ == LastOp::kWrite && std::fflush(file_) != 0) failed_ = true;
  std::fseek(file_, 0, SEEK_END);
  at_ctrl_z_ = false;
  last_op_ = LastOp::kNone;
}

}  // namespace vortash
