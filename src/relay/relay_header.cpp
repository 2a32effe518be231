#include "relay/relay_header.h"

#include "lists/list_file.h"
#include "support/format.h"
#include "support/text.h"

namespace vortash {

namespace {

// Two items share each continuation line: the separator before an odd item is
// a blank, before an even one a line end and a blank.
const char* separator_for(long relay_items) { return relay_items % 2 == 1 ? " " : "\n "; }

// An item that names an address: its word begins with a letter or digit and
// names no exploder. Options, end markers and nested exploders are no members.
bool is_member_item(std::string_view item) {
  const std::size_t word = item.find_first_not_of(" \t,");
  if (word == std::string_view::npos) return false;
  item.remove_prefix(word);
  return is_ascii_alnum(item.front()) && !names_exploder(item);
}

}  // namespace

RelayHeader read_relay_header(std::string_view at_part, ListWalker& walker) {
  RelayHeader header;
  std::string& out = header.text;
  out = format_text("To: KIVOR@%s", std::string(at_part).c_str());
  long relay_items = 0;
  const auto add_item = [&](std::string_view item) {
    ++relay_items;
    out += format_text(",%s%s", separator_for(relay_items), std::string(item).c_str());
    if (is_member_item(item)) header.members.emplace_back(item.substr(item.find_first_not_of(" \t,")));
  };
  // The group is read once, line by line, and streamed into the header.
  while (walker.next()) {
    const WalkedLine& line = walker.line();
    switch (line.kind) {
      case WalkKind::kGroupOpening:
      case WalkKind::kGroupItem:
        add_item(relay_item(line.text));
        break;
      case WalkKind::kEndMarker:
        if (line.depth == 0) {
          out += "\n";
          return header;
        }
        // A nested group's end marker is passed on, always spelled ***EOF.
        ++relay_items;
        out += format_text(",%s***EOF", separator_for(relay_items));
        break;
      case WalkKind::kComment:
      case WalkKind::kSkipped:
      case WalkKind::kOption:  // only outside relay groups
      case WalkKind::kEntry:
        break;
    }
  }
  out += "\n";
  return header;
}

}  // namespace vortash
