/*
 * Tracks line starts across pieces of limited length, and searches a list for a keyword with that.
 */
#include "lists/list_lines.h"

#include "support/text.h"

namespace vortash {

bool ListLineReader::next() {
  // Must come before the read replaces the piece: of a 300-character line, only the first piece
  // starts it.
  starts_line_ = last_ended_;
  if (!list_.read_piece(piece_, kListPieceLimit)) return false;
  last_ended_ = ends_line();
  return true;
}

ListScan scan_list(DosFile& list, std::string_view keyword) {
  ListScan scan;
  list.rewind();
  ListLineReader reader(list);
  while (reader.next()) {
    if (reader.starts_line() && starts_with_nocase(reader.piece(), keyword)) scan.has_keyword = true;
  }
  scan.last_line_ended = reader.last_line_ended();
  list.rewind();
  return scan;
}

}  // namespace vortash
