// Reading a distribution list file the way the list services do: in pieces of
// at most 255 characters, each piece knowing whether it begins a line of the
// file. Only a piece that begins a line is ever taken for an entry or an
// option line; the rest of a longer line (a subscriber's subject text, say)
// belongs to that line and can never act as one of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/dos_file.h"

namespace vortash {

// The list services read list lines in pieces of at most this many characters.
inline constexpr std::size_t kListPieceLimit = 255;

class ListLineReader {
 public:
  // Reads `list` from where it stands; the first piece read begins a line.
  explicit ListLineReader(DosFile& list) : list_(list) {}
  ListLineReader(const ListLineReader&) = delete;
  ListLineReader& operator=(const ListLineReader&) = delete;

  // Reads the next piece, line feed included when the line ends in it.
  // Returns false at the end of the file.
  bool next();

  const std::string& piece() const { return piece_; }
  // True iff the piece read last begins a line of the file.
  bool starts_line() const { return starts_line_; }
  // True iff the piece read last ends its line with a line feed.
  bool ends_line() const { return !piece_.empty() && piece_.back() == '\n'; }
  // True iff nothing was read, or the last piece of the file ended its line.
  bool last_line_ended() const { return last_ended_; }

 private:
  DosFile& list_;
  std::string piece_;
  bool starts_line_ = true;
  bool last_ended_ = true;
};

struct ListScan {
  bool has_keyword = false;      // some line begins with the keyword
  bool last_line_ended = true;   // the file is empty or its last line has a line end
};

// Reads the whole list from its start, notes whether any line begins with
// `keyword` (any case, over the keyword's length), and rewinds the list to its
// start. The whole file is read whatever the outcome.
ListScan scan_list(DosFile& list, std::string_view keyword);

}  // namespace vortash
