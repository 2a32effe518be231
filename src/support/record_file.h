// An output file that only ever holds whole records: the file the BBS imports.
//
// Text is gathered in memory as DOS text (every LF as CR LF) and appended to
// the file with plain writes on a descriptor opened for appending. Writes are
// made at record ends, about 64 KB at a time, so a record of normal size
// reaches the file in one write and is never cut at a block boundary; only a
// record larger than a block goes out in pieces. When a write fails (a full
// disk, a device error), the file is cut back to the end of the last record
// that reached it whole, so a half record is never left for the BBS to import
// or for the next run to glue its first record onto; the cut is made only when
// the file still has the size this writer left it at, so a record another
// program appended meanwhile is never cut. After a failure every further write
// is dropped.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_identity.h"

namespace vortash {

class RecordFile {
 public:
  // Text is written out once this much has gathered, at the next record end.
  static constexpr std::size_t kBlockSize = 64 * 1024;
  // Each time the file has grown by this much, its new part is sent on to
  // the disk without waiting for it, so that a later sync (before the export
  // file may be deleted) finds most of it written already.
  static constexpr long long kWritebackSize = 1024 * 1024;

  RecordFile() = default;
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  RecordFile(RecordFile&& other) noexcept;
  RecordFile& operator=(RecordFile&& other) noexcept;

  // Opens `path` for appending, creating it when missing. Returns false when
  // it cannot be opened or is a directory. Closes any file held before.
  bool open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }
  // The path the file was opened by, for failure texts.
  const std::string& path() const { return path_; }
  // Adds text to the record being written.
  void write(std::string_view text);
  // Adds bytes that are DOS text already (every line end CR LF).
  void write_dos(std::string_view bytes);

  // Marks the end of a record. Returns false when a write has failed.
  bool end_record();

  // Writes out everything gathered (a record not yet ended included).
  // Returns false when that or an earlier write failed; the file then ends
  // with the last whole record.
  bool flush();

  // Flushes and closes. Returns false when a write failed.
  bool close();

  // Flushes and puts the file on disk. Returns false when that or a write failed.
  bool sync();

  // Drops everything gathered and cuts the file back to `size` bytes, when
  // it is the size this writer left it at or more (a record cut short).
  // Returns false when it could not be cut.
  bool cut_back_to(long long size);

  // The file as this writer left it: its device, inode and size.
  const FileIdentity& identity() const { return identity_; }

  // True iff a write has failed since the file was opened.
  bool failed() const { return failed_; }

 private:
  // Writes out the first `count` gathered bytes; on failure cuts the file
  // back and drops everything gathered.
  bool push(std::size_t count);
  // Writes out what has gathered once a block is full: the whole records
  // among it, or all of it when one record alone is larger than a block.
  bool push_when_full();
  void cut_back();

  int fd_ = -1;
  std::string path_;
  std::string pending_;              // DOS text not yet written
  std::vector<std::size_t> ends_;    // record ends within pending_
  long long whole_end_ = 0;          // the end of the last record written whole
  FileIdentity identity_;            // size: the file's size as this writer left it
  long long written_back_ = 0;       // the bytes before this offset are on their way to the disk
  bool failed_ = false;
  bool regular_ = false;
};

}  // namespace vortash
