#include "relay/relay_header.h"

#include <string>

#include "lists/list_file.h"
#include "run/export_record.h"
#include "support/format.h"

namespace vortash {

namespace {

constexpr std::string_view kItemDelimiters = " \t\r\n,";

// A group line cut after its first word; blanks, tabs and commas before the
// word stay. Empty when the line holds no word.
std::string_view item_of(std::string_view line) {
  const std::size_t word = line.find_first_not_of(kItemDelimiters);
  if (word == std::string_view::npos) return {};
  const std::size_t end = line.find_first_of(kItemDelimiters, word);
  return line.substr(0, end);
}

// Two items share each continuation line: the separator before an odd item is
// a blank, before an even one a line end and a blank.
const char* separator_for(long relay_items) { return relay_items % 2 == 1 ? " " : "\n "; }

}  // namespace

void write_relay_header(std::string_view at_part, MessageContext& ctx) {
  DosFile& out = ctx.output_file;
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
    if (is_comment_line(line)) continue;
    if (!ctx.include_sender && ctx.kind != KIND_DIRECT && is_sender_entry(line, ctx.sender_call)) {
      continue;
    }
    if (names_exploder(line)) {
      ++open_groups;
      write_item(item_of(line));
      continue;
    }
    if (is_end_marker(line)) {
      if (--open_groups == 0) break;
      ++relay_items;
      out.write(format_text(",%s***EOF", separator_for(relay_items)));
      continue;
    }
    const std::string_view item = item_of(line);
    if (!item.empty()) write_item(item);
  }
  out.write("\n");
}

}  // namespace vortash
