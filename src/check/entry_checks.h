// The checks of one list entry by itself, whatever stands around it: a field
// longer than the BBS takes on import, an at part lost to a blank, a blank
// inside the entry, a type prefix of more than one character, an empty at
// part, an at-field no BBS address looks like, and bytes that are not ASCII.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "check/lint.h"
#include "lists/list_file.h"

namespace vortash::check {

struct EntryFinding {
  FindingKind kind;
  std::string text;
};

// The findings of `entry`, which begins `line` (the list line from the
// entry's first character on, the words after the entry included); `column`
// is the entry's first column in the list line, from 1.
std::vector<EntryFinding> check_entry_alone(const Entry& entry, std::string_view line,
                                            std::size_t column = 1);

// True iff blanks or tabs and then an "@" follow the entry on its line, as in
// "KE7ABC @W7PDX": the entry ends at the blank and its at part is lost.
bool has_blank_before_at(const Entry& entry, std::string_view line);

// True iff `name` holds a digit, as every amateur call does.
bool looks_like_call(std::string_view name);

// True iff the entry is a bulletin: its type prefix is "B", any case.
inline bool is_bulletin(const Entry& entry) {
  return entry.has_type && (entry.type == 'B' || entry.type == 'b');
}

}  // namespace vortash::check
