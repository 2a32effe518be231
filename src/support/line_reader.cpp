#include "support/line_reader.h"

#include <algorithm>

namespace vortash {

namespace {
// Lines are read in pieces of up to this many characters.
constexpr std::size_t kLinePieceSize = 4096;
}  // namespace

int read_bounded_line(std::string& buffer, std::size_t n, DosFile& in, bool* dropped) {
  buffer.clear();
  if (dropped != nullptr) *dropped = false;
  const std::size_t keep = n == 0 ? 0 : n - 1;
  // The line is read in pieces; what lies beyond the first n - 1 characters
  // is read and dropped, so the next call starts with the next line.
  thread_local std::string piece;
  while (in.read_piece(piece, kLinePieceSize)) {
    const bool ended = piece.back() == '\n';
    const std::size_t text = ended ? piece.size() - 1 : piece.size();
    const std::size_t room = keep - buffer.size();
    buffer.append(piece, 0, std::min(text, room));
    if (text > room && dropped != nullptr) *dropped = true;
    if (ended) return 1;
  }
  return 0;
}

}  // namespace vortash
