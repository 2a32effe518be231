// Rewriting a distribution list file through its list copy file (the list
// path with its last character replaced by "$": LIST.dst becomes LIST.ds$).
//
// The copy keeps the list's line ends: LF alone when the list's first line ends
// so, CR LF otherwise (see first_line_end); every line of the copy ends alike.
//
// A list file that is a symbolic link is rewritten at the link's target,
// with the copy file beside the target (see rewrite_target).
//
// The list is never lost: the new content is written whole into the copy,
// flushed and put on disk, and only then renamed over the list file in one
// step, with no delete before, and the list's folder put on disk after it. A
// copy that cannot be created or written ends the run with the list file as
// it was; a rename that fails leaves the list as it was and the new content in
// the copy file.
//
// The rename may be held back (a ListReplacement) until the record that
// changes the list is complete in ofil: a run cut short before then leaves
// the list as it was, and the next run does the whole record again on it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "message/list_replacement.h"
#include "support/dos_file.h"
#include "support/outcome.h"

namespace vortash {

// The path of the list copy file of `list_path`.
// REQUIRES: !list_path.empty().
std::string list_copy_path(std::string_view list_path);

// Renames the copy file over the list and puts the list's folder on disk.
// Returns false when the rename failed: both files then stay as they were.
// A copy file that is gone (renamed before) is no failure.
bool apply_list_replacement(const ListReplacement& replacement);
// The file a rewrite of the list at `list_path` writes and renames over: the
// path itself, or, when it is a symbolic link, the file the link leads to
// (through every link of a chain), so that the link stays and the list it
// names is the one that changes. A link that leads nowhere is rewritten at
// its target too, which the rename then creates.
std::string rewrite_target(const std::string& list_path);

class ListRewrite {
 public:
  explicit ListRewrite(std::string_view list_path);
  ListRewrite(const ListRewrite&) = delete;
  ListRewrite& operator=(const ListRewrite&) = delete;

  // Creates the copy file, or empties it, with the line ends of the list file
  // as it stands now. When it cannot be created, reports
  // "Could not open <copy> for writing" and returns an Outcome with status 1.
  Outcome create();

  // The copy file, open for writing after create().
  DosFile& copy() { return copy_; }

  // Puts the copy on disk and closes it. When any write to it failed, reports
  // "Could not write <copy>" and returns an Outcome with status 1; the list
  // file is then left as it was. Otherwise closes `list` and gives in `made`
  // the copy, for the caller to rename over the list file
  // (apply_list_replacement) when the time has come.
  Outcome commit(DosFile& list, ListReplacement& made);

 private:
  std::string list_path_;
  std::string copy_path_;
  DosFile copy_;
};

// Whether a line of the list is handed to the writer instead of being copied;
// it sees the line's first piece (at most 255 characters, without its line
// feed).
using TakesLine = std::function<bool(std::string_view first_piece)>;
// Writes what stands in the copy in place of a taken line, which it receives
// whole and without its line feed; `ended` tells whether the line had one.
using WriteTaken = std::function<void(const std::string& line, bool ended, DosFile& copy)>;

// Copies `list` from where it stands to its end into `copy`, line by line and
// unchanged, except the lines that `takes` selects, which go to `write_taken`.
// Returns true iff the list's last line ended with a line feed (or the list
// was empty).
bool copy_list_lines(DosFile& list, DosFile& copy, const TakesLine& takes, const WriteTaken& write_taken);

}  // namespace vortash
