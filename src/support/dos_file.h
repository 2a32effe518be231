// DOS text files: the one layer through which every file of the program is
// read and written.
//
// On disk every line ends in CR LF; inside the program a line ends in a single
// line feed. Reading drops every CR byte and every Ctrl-Z (byte 26) and reads
// on to the end of the file: a DOS editor's end mark, or a Ctrl-Z that a
// station put into a message, never hides the text after it. Writing turns
// every LF into CR LF, unless the file is set to LF line ends (a list file the
// sysop keeps with Unix line ends is rewritten so). Bytes of 128 and above
// pass unchanged. A file is closed when its DosFile goes away.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "support/digest.h"
#include "support/file_identity.h"

namespace vortash {

// How a line ends on disk.
enum class LineEnd {
  kCrLf,  // CR LF, as the BBS reads and writes its files
  kLf,    // LF alone
};

// How the first line of the file at `path` ends: kLf when its first line feed
// has no CR before it (Ctrl-Z bytes left out); kCrLf when it has, and also when
// the file holds no line feed or cannot be read.
LineEnd first_line_end(const std::string& path);

enum class OpenMode {
  kRead,         // existing file, reading
  kWrite,        // created or emptied, writing
  kAppend,       // created when missing, every write at its end
  kReadUpdate,   // existing file, reading and writing, neither created nor emptied
  kWriteUpdate,  // created or emptied, reading and writing
};

class DosFile {
 public:
  DosFile() = default;
  ~DosFile();
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Opens `path` in `mode`, closing any file held before. Returns false when
  // the file cannot be opened or is a directory; the DosFile is then closed.
  bool open(const std::string& path, OpenMode mode);
  bool is_open() const { return file_ != nullptr; }
  // Why the last open failed: the system's error number (ENOENT when nothing
  // stands at the path, EISDIR for a directory), or 0 after a good open.
  int open_error() const { return open_error_; }

  // Closes the file. Returns false when buffered text could not be written
  // (or an earlier write failed). Closing a closed DosFile does nothing.
  bool close();

  // Returns the next byte after CR and Ctrl-Z removal, or EOF at the end of
  // the file.
  int get();

  // Reads one line piece into `piece`: the bytes up to and including the next
  // line feed, at most `max_chars` of them (a longer line is delivered in
  // pieces, each on its own call). Returns false when the file was at its end
  // and nothing was read.
  bool read_piece(std::string& piece, std::size_t max_chars);

  // Writes `text`, every LF as CR LF (or as LF alone, see set_line_end).
  // Failures are remembered (failed()).
  void write(std::string_view text);

  // Chooses how write() ends a line on disk from now on; a DosFile starts
  // with kCrLf, and open() keeps the choice.
  void set_line_end(LineEnd line_end) { line_end_ = line_end; }

  // Writes buffered text to the file. Returns false when that or any earlier
  // write failed.
  bool flush();

  // Flushes and asks the system to put the file on disk. Returns false on failure.
  bool sync();

  // True iff a write, flush or close of this file has failed.
  bool failed() const { return failed_; }

  // Empties the file, which stays open, and moves to its start. Returns false
  // on failure or when an earlier write failed.
  bool empty_out();

  // Moves to the start of the file, or to its end; reading starts afresh.
  // A file opened for reading that one read block held whole is read again
  // from that block, without the system (so a list file read twice costs
  // nothing more); a change made to it on disk meanwhile is not seen.
  void rewind();
  void seek_end();

  // True iff the last byte read was a line feed, or nothing was read yet.
  bool last_read_ended_line() const { return last_byte_ == '\n' || last_byte_ == -1; }

  // For a file opened for reading only (the export file): the byte offset in
  // the file of the next byte to be read, CR and Ctrl-Z bytes counted.
  long long read_offset() const { return raw_offset_ + static_cast<long long>(pos_); }
  // Moves a file opened for reading only to `offset` and starts the digest
  // of the bytes read (see read_digest) from `digest`, the digest of the
  // bytes before `offset`. Returns false when the file cannot be moved.
  bool seek_read(long long offset, std::uint64_t digest);
  // The digest (support/digest.h) of every byte of the file before
  // read_offset(), for a file opened for reading only and read from its
  // start or from seek_read.
  std::uint64_t read_digest();
  // The file as it stands now (exists false when closed).
  FileIdentity identity() const;
  // How many bytes write() has handed on since the file was opened, line
  // ends as on disk.
  long long bytes_written() const { return written_; }
  // For a file opened for reading only: when a read meets the end of the
  // file, `grown` is asked whether the file has grown meanwhile; true: the
  // read goes on with what was appended. It is asked once for each end met.
  void set_end_check(std::function<bool()> grown) { end_check_ = std::move(grown); }

 private:
  enum class LastOp { kNone, kRead, kWrite };
  void switch_to(LastOp op);
  // Refills the read buffer; false at the end of the file.
  bool fill();
  // Forgets what the read buffer holds beyond the position read so far.
  void drop_read_buffer();

  std::FILE* file_ = nullptr;
  // Bytes are read from the file in blocks; reading goes on from buffer_[pos_].
  std::unique_ptr<char[]> buffer_;
  // The C library's buffer for writing, given to it so that it need not ask
  // the system for the file's block size.
  std::unique_ptr<char[]> stdio_buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool failed_ = false;
  int open_error_ = 0;
  bool at_end_ = false;    // a read met the end of the file
  bool raw_reads_ = false; // opened for reading only: blocks are read from the file itself
  bool regular_ = false;   // a regular file, whose short read means its end
  bool fill_at_start_ = false;  // the next block read starts at the start of the file
  bool whole_file_read_ = false;  // buffer_[0, end_) is the whole file (raw reads only)
  int last_byte_ = -1;
  // Reading only: the file offset of buffer_[0], and the digest of the bytes
  // before buffer_[digested_] (the bytes of the buffer before that included).
  long long raw_offset_ = 0;
  std::size_t digested_ = 0;
  std::uint64_t digest_ = kDigestStart;
  bool digesting_ = false;  // only after seek_read: other files are read undigested
  std::function<bool()> end_check_;
  bool end_checked_ = false;  // end_check_ said the file has not grown
  long long written_ = 0;
  LastOp last_op_ = LastOp::kNone;
  LineEnd line_end_ = LineEnd::kCrLf;
};

// A small file written over in place again and again, such as the counter
// file: it is neither emptied nor replaced, so at every moment it holds the
// old text or the new one. The file stays open from one write to the next.
class OverwrittenFile {
 public:
  OverwrittenFile() = default;
  ~OverwrittenFile();
  OverwrittenFile(const OverwrittenFile&) = delete;
  OverwrittenFile& operator=(const OverwrittenFile&) = delete;

  // Writes `text` as DOS text over the start of the file at `path`, created
  // when missing. Returns false, having written nothing, when the file is
  // longer than the new text (its tail would stay), or when it cannot be
  // opened or written; the file is then closed, so that the next write finds
  // whatever stands at `path` by then.
  bool write(const std::string& path, std::string_view text);

  // Puts what was written on disk. Returns false on failure, or when no
  // write has opened the file.
  bool sync();

  void close();

 private:
  int fd_ = -1;
  std::string path_;
  std::size_t size_ = 0;  // the file's size as this writer left it
};

// Appends `text` to `out` as it stands on disk: every LF as CR LF.
void append_dos_text(std::string& out, std::string_view text);

// Writes `bytes` (DOS text already) to the open file `fd` at offset `at`, in
// place, again when a signal cuts the write off. True iff all of them were
// written.
bool write_all_at(int fd, std::string_view bytes, long long at);

}  // namespace vortash
