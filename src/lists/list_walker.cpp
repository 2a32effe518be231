#include "lists/list_walker.h"

#include "support/line_reader.h"
#include "support/text.h"

namespace vortash {

ListWalker::ListWalker(DosFile& list, WalkView view, const WalkMessage* message)
    : list_(list), view_(view), message_(message) {}

bool ListWalker::next() {
  if (view_ == WalkView::kServices) {
    if (!read_piece(kServicePieceLimit)) return false;
    if (line_.starts_line) {
      if (open_groups_ > 0) {
        classify_group();
      } else {
        classify_top();
      }
      line_kind_ = line_.kind;
      line_depth_ = line_.depth;
    } else {
      // The rest of a line belongs to it and never acts as a line of its own.
      line_.kind = line_kind_;
      line_.depth = line_depth_;
    }
    return true;
  }
  if (open_groups_ > 0) {
    if (!read_piece(kExplosionPieceLimit)) return false;
    classify_group();
    return true;
  }
  if (!read_top_line()) return false;
  classify_top();
  return true;
}

bool ListWalker::read_piece(std::size_t limit) {
  if (!list_.read_piece(piece_, limit)) return false;
  const bool line_feed = piece_.back() == '\n';
  line_.starts_line = at_line_start_;
  if (at_line_start_) ++number_;
  line_.number = number_;
  line_.with_line_feed = piece_;
  line_.text = std::string_view(piece_.data(), line_feed ? piece_.size() - 1 : piece_.size());
  line_.column = at_line_start_ ? 1 : next_column_;
  next_column_ = line_.column + line_.text.size();
  // A piece without line feed that is shorter than the limit met the end of the file.
  line_.ends_line = line_feed || piece_.size() < limit;
  line_.line_feed = line_feed;
  last_line_feed_ = line_feed;
  at_line_start_ = line_feed;
  return true;
}

bool ListWalker::read_top_line() {
  bool dropped = false;
  const int line_feed = read_bounded_line(buffer_, kExplosionPieceLimit + 1, list_, &dropped);
  // A last line without a line feed is still read; the end of the file gives nothing.
  if (line_feed == 0 && buffer_.empty()) return false;
  line_.starts_line = at_line_start_;
  if (at_line_start_) ++number_;
  line_.number = number_;
  line_.text = buffer_;
  line_.with_line_feed = buffer_;
  line_.column = at_line_start_ ? 1 : next_column_;
  line_.ends_line = !dropped;
  line_.line_feed = line_feed == 1;
  last_line_feed_ = line_.line_feed;
  // The rest of a longer line is read and dropped: the next read begins a line.
  at_line_start_ = true;
  return true;
}

bool ListWalker::skips_sender(bool looked_for) {
  line_.sender = looked_for && is_sender_entry(line_.text, message_->sender_call);
  // Without *ISEND before it the sender's own entry is passed over.
  if (!line_.sender || include_sender_) return false;
  line_.kind = WalkKind::kSkipped;
  return true;
}

void ListWalker::classify_top() {
  const std::string_view text = line_.text;
  line_.depth = 0;
  line_.option = ListOption::kNone;
  line_.include_sender = include_sender_;
  if (is_comment_line(text)) {
    line_.sender = false;
    line_.kind = WalkKind::kComment;
    return;
  }
  if (skips_sender(message_ != nullptr && message_->sender_outside_groups)) return;
  line_.option = explosion_option(text);
  if (line_.option != ListOption::kNone) {
    line_.kind = WalkKind::kOption;
    if (line_.option == ListOption::kIsend) include_sender_ = true;
    return;
  }
  if (text.empty() || !is_ascii_alnum(text.front())) {
    line_.kind = WalkKind::kSkipped;
    return;
  }
  // Only a name that begins with KIVOR, or ALL standing for the subject tag,
  // can open a group, and the name is the entry's start unless a type prefix
  // and "/" stand before it: most entries need not be split at all.
  const char first = ascii_lower(text.front());
  if (first != 'k' && first != 'a' && text.find('/') == std::string_view::npos) {
    line_.kind = WalkKind::kEntry;
    return;
  }
  // The test is made on the name the copy goes to: ALL may stand for the
  // subject tag.
  const EntryParts entry = entry_parts(text);
  const bool all_named = message_ != nullptr && message_->all_name != nullptr &&
                         message_->all_name->has_value() && equals_nocase(entry.name, "ALL");
  const std::string_view name = all_named ? std::string_view(**message_->all_name) : entry.name;
  if (entry.has_at && names_exploder(name)) {
    line_.kind = WalkKind::kGroupOpening;
    open_groups_ = 1;
    return;
  }
  line_.kind = WalkKind::kEntry;
}

void ListWalker::classify_group() {
  const std::string_view text = line_.text;
  line_.depth = open_groups_;
  line_.option = ListOption::kNone;
  line_.include_sender = include_sender_;
  const GroupLineKind kind = group_line_kind(text);
  if (kind == GroupLineKind::kComment) {
    line_.sender = false;
    line_.kind = WalkKind::kComment;
    return;
  }
  // The sender's own entry is left out of a group as outside it.
  if (skips_sender(message_ != nullptr && message_->sender_in_groups)) return;
  switch (kind) {
    case GroupLineKind::kNestedGroup:
      line_.kind = WalkKind::kGroupOpening;
      ++open_groups_;
      return;
    case GroupLineKind::kEndMarker:
      line_.kind = WalkKind::kEndMarker;
      line_.depth = --open_groups_;
      return;
    case GroupLineKind::kItem:
      line_.kind = WalkKind::kGroupItem;
      return;
    case GroupLineKind::kComment:
    case GroupLineKind::kNoWord:
      line_.kind = WalkKind::kSkipped;
      return;
  }
}

ListScan scan_list(DosFile& list, std::string_view keyword) {
  ListScan scan;
  list.rewind();
  ListWalker walker(list, WalkView::kServices);
  while (walker.next()) {
    if (walker.line().starts_line && starts_with_nocase(walker.line().text, keyword)) scan.has_keyword = true;
  }
  scan.last_line_ended = walker.last_line_ended();
  list.rewind();
  return scan;
}

}  // namespace vortash
