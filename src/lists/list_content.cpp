/*
 * Two looks at lists before they are used: one pass over the pieces of an open list, and a
 * directory search that stops at its first hit.
 */
#include "lists/list_content.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "lists/list_file.h"
#include "lists/list_lines.h"
#include "support/text.h"

namespace vortash {

ListContent scan_list_content(DosFile& list) {
  ListContent content;
  list.rewind();
  ListLineReader reader(list);
  long line = 0;
  while (reader.next()) {
    const std::string& piece = reader.piece();
    if (reader.starts_line()) {
      ++line;
      // Only the start of a line can make it a member.
      if (!content.has_member && list_line_kind(piece) == ListLineKind::kEntry) {
        content.has_member = true;
      }
      if (!content.mentions_route_here && explosion_option(piece) == ListOption::kRouteHere) {
        content.mentions_route_here = true;
      }
    }
    if (piece.find('\0') != std::string::npos) {
      content.binary = true;
      content.nul_line = line;
      break;
    }
  }
  list.rewind();
  return content;
}

bool holds_list_file(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A name that begins with "." is never a list's.
    if (name.size() < 4 || name.front() == '.' ||
        !equals_nocase(std::string_view(name).substr(name.size() - 4), ".dst")) {
      continue;
    }
    // A separate error code, because the loop ends on `ec`: an entry whose type cannot be read is
    // passed over and the search goes on.
    std::error_code type_ec;
    if (it->is_regular_file(type_ec)) return true;
  }
  return false;
}

}  // namespace vortash
