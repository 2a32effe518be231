// The one reading of a distribution list file (or of the recipient work file):
// every reader walks it with a ListWalker, which yields each line once, told
// apart by one set of rules, with its line number, its depth in relay groups
// and whether it was read whole or cut.
//
// Two views. The explosion's view reads a line outside relay groups with the
// bounded reader (512 characters kept, the rest dropped) and a line inside a
// relay group as the relay header reads it, in pieces of at most 512
// characters, each piece told apart as a line of its own; a piece that does
// not begin its line is marked so, which is how a line cut by a piece boundary
// is known. The services' view reads every line in pieces of at most 255
// characters and gives each piece whole, so that a list can be copied
// unchanged; only a piece that begins a line is told apart, and the pieces
// after it take its kind.
//
// An iterator, not a parsed list: one line buffer, whatever the length of the
// list. It reads the file from where it stands and never rewinds it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lists/list_file.h"
#include "support/dos_file.h"

namespace vortash {

enum class WalkView {
  kExplosion,  // the explosion and the relay header
  kServices,   // SENDLIST, SUBSCRIBE, UNSUBSCRIBE and the content scan
};

// The services read list lines in pieces of at most this many characters.
inline constexpr std::size_t kServicePieceLimit = 255;
// The explosion keeps this many characters of a line outside relay groups,
// and the relay header reads a group's lines in pieces of this many.
inline constexpr std::size_t kExplosionPieceLimit = 512;

// What a line is to the explosion.
enum class WalkKind {
  kComment,       // first character "#": ignored
  kOption,        // an option the explosion reads, outside relay groups
  kEntry,         // one recipient, outside relay groups
  kGroupOpening,  // an entry that opens a relay group, or a nested one inside a group
  kGroupItem,     // a line inside a relay group that the relay header passes on
  kEndMarker,     // closes the innermost open relay group
  kSkipped,       // read and passed over: no word, no letter or digit first, an end
                  // marker outside every group, or the sender's own entry left out
};

// The message a walk serves, where the lines depend on it: the sender's own
// entries and the name ALL. A walk without one (the checker's) takes every
// entry, as a list of a sender who is on none of its lines.
struct WalkMessage {
  std::string_view sender_call;
  bool sender_outside_groups = false;  // outside groups the sender's entry is looked for (list messages)
  bool sender_in_groups = false;       // inside groups (every message but a direct one)
  // The name that stands for ALL in a copy (the subject tag), when there is one.
  const std::optional<std::string>* all_name = nullptr;
};

struct WalkedLine {
  // The text read, without its line feed: in the explosion's view at most
  // 512 characters; in the services' view one piece of at most 255.
  std::string_view text;
  // The same with its line feed, when it has one, for a copy of the file
  // (the explosion's view outside relay groups keeps no line feed).
  std::string_view with_line_feed;
  long number = 0;     // the line of the file it stands on, from 1
  std::size_t column = 1;  // where the text begins in that line, from 1
  int depth = 0;       // relay groups around it; a group opening and an end marker
                       // count the groups around them, not the one they open or close
  WalkKind kind = WalkKind::kSkipped;
  ListOption option = ListOption::kNone;  // kOption only
  bool sender = false;       // the sender's own entry (taken, or skipped as kSkipped)
  bool starts_line = true;   // the text begins its line of the file
  bool ends_line = true;     // the text reaches its line's end (false: the rest is
                             // dropped, or read as further pieces; also for a last
                             // line without line feed that fills a piece exactly)
  bool line_feed = true;     // the line ends in a line feed (false: the file's last line lacks one)
  bool include_sender = false;  // *ISEND came before this line outside relay groups
};

class ListWalker {
 public:
  // Walks `list` from where it stands; `message` may be nullptr.
  ListWalker(DosFile& list, WalkView view, const WalkMessage* message = nullptr);
  ListWalker(const ListWalker&) = delete;
  ListWalker& operator=(const ListWalker&) = delete;

  // Reads the next line. Returns false at the end of the file.
  bool next();
  const WalkedLine& line() const { return line_; }
  // The relay groups open after the line read last.
  int open_groups() const { return open_groups_; }
  // True iff nothing was read, or the last line read ended in a line feed.
  bool last_line_ended() const { return last_line_feed_; }

 private:
  bool read_top_line();
  bool read_piece(std::size_t limit);
  void classify_top();
  void classify_group();
  // Marks the line read as the sender's own entry when `looked_for` and it is
  // one; true iff it is then passed over (no *ISEND before it).
  bool skips_sender(bool looked_for);

  DosFile& list_;
  WalkView view_;
  const WalkMessage* message_;
  std::string buffer_;
  std::string piece_;
  WalkedLine line_;
  long number_ = 0;
  std::size_t next_column_ = 1;
  int open_groups_ = 0;
  bool at_line_start_ = true;   // the next read begins a line of the file
  bool last_line_feed_ = true;
  bool include_sender_ = false;
  WalkKind line_kind_ = WalkKind::kSkipped;  // services' view: the kind of the line's first piece
  int line_depth_ = 0;
};

struct ListScan {
  bool has_keyword = false;      // some line begins with the keyword
  bool last_line_ended = true;   // the file is empty or its last line has a line end
};

// Reads the whole list from its start in the services' view, notes whether
// any line begins with `keyword` (any case, over the keyword's length), and
// rewinds the list to its start. The whole file is read whatever the outcome.
ListScan scan_list(DosFile& list, std::string_view keyword);

}  // namespace vortash
