#include "relay/relay_header.h"

#include <string>

#include "lists/list_file.h"
#include "run/export_record.h"
#include "support/format.h"

namespace vortash {

namespace {

// Two items share each continuation line: the separator before an odd item is
// a blank, before an even one a line end and a blank.
const char* separator_for(long relay_items) { return relay_items % 2 == 1 ? " " : "\n "; }

}  // namespace

void write_relay_header(std::string_view at_part, MessageContext& ctx) {
  RecordFile& out = ctx.output_file;
  out.write(format_text("To: KIVOR@%s", std::string(at_part).c_str()));
  int open_groups = 1;
  long relay_items = 0;
  const auto write_item = [&](std::string_view item) {
    ++relay_items;
    out.write(format_text(",%s%s", separator_for(relay_items), std::string(item).c_str()));
  };

  // The group is streamed from the recipient source; no member list is built.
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
        write_item(relay_item(line));
        break;
      case GroupLineKind::kEndMarker:
        if (--open_groups == 0) {
          out.write("\n");
          return;
        }
        // A nested group's end marker is passed on, always spelled ***EOF.
        ++relay_items;
        out.write(format_text(",%s***EOF", separator_for(relay_items)));
        break;
      case GroupLineKind::kItem:
        write_item(relay_item(line));
        break;
      case GroupLineKind::kComment:
      case GroupLineKind::kNoWord:
        break;
    }
  }
  out.write("\n");
}

}  // namespace vortash
