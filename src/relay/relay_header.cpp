#include "relay/relay_header.h"

#include "lists/list_file.h"
#include "message/export_record.h"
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

RelayHeader read_relay_header(std::string_view at_part, MessageContext& ctx) {
  RelayHeader header;
  std::string& out = header.text;
  out = format_text("To: KIVOR@%s", std::string(at_part).c_str());
  int open_groups = 1;
  long relay_items = 0;
  const auto add_item = [&](std::string_view item) {
    ++relay_items;
    out += format_text(",%s%s", separator_for(relay_items), std::string(item).c_str());
    if (is_member_item(item)) header.members.emplace_back(item.substr(item.find_first_not_of(" \t,")));
  };
  // The group is read once, line by line, from the recipient source.
  std::string line;
  while (ctx.recipient_source.read_piece(line, kExportPieceLimit)) {
    const GroupLineKind kind = group_line_kind(line);
    if (kind == GroupLineKind::kComment) continue;
    if (!ctx.include_sender && ctx.kind != KIND_DIRECT && is_sender_entry(line, ctx.sender_call)) {
      continue;
    }
    switch (kind) {
      case GroupLineKind::kNestedGroup:
        ++open_groups;
        add_item(relay_item(line));
        break;
      case GroupLineKind::kEndMarker:
        if (--open_groups == 0) {
          out += "\n";
          return header;
        }
        // A nested group's end marker is passed on, always spelled ***EOF.
        ++relay_items;
        out += format_text(",%s***EOF", separator_for(relay_items));
        break;
      case GroupLineKind::kItem:
        add_item(relay_item(line));
        break;
      case GroupLineKind::kComment:
      case GroupLineKind::kNoWord:
        break;
    }
  }
  out += "\n";
  return header;
}

}  // namespace vortash
