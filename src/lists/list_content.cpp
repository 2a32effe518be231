#include "lists/list_content.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "lists/list_file.h"
#include "lists/list_walker.h"
#include "support/text.h"

namespace vortash {

ListContent scan_list_content(DosFile& list) {
  ListContent content;
  list.rewind();
  // The services' view gives every byte of the file, so no NUL byte hides
  // in a part of a long line that the explosion drops.
  ListWalker walker(list, WalkView::kServices);
  while (walker.next()) {
    const WalkedLine& line = walker.line();
    if (line.starts_line) {
      // Only the start of a line can make it a member; a group opening is one too.
      if (line.kind == WalkKind::kEntry || line.kind == WalkKind::kGroupOpening) content.has_member = true;
      // Anywhere, inside relay groups too: the explosion's own walk decides.
      if (explosion_option(line.text) == ListOption::kRouteHere) content.mentions_route_here = true;
    }
    if (line.text.find('\0') != std::string_view::npos) {
      content.binary = true;
      content.nul_line = line.number;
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
