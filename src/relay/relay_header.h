// The relay header: the multi-line To: header of the one copy that hands a
// whole relay group to the exploder of another BBS.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lists/list_walker.h"

namespace vortash {

struct RelayHeader {
  std::string text;                  // the whole To: header, its line ends included
  std::vector<std::string> members;  // the addresses it hands on, for the run's observer
};

// Reads the relay group from `walker`, which has just read the group's entry,
// up to its closing end marker (or the end of the file), and composes
// "To: KIVOR@<at_part>" with one item per group line, two items to a
// continuation line. The walker leaves out what the group does not pass on:
// comments, lines without a word, and the sender's own entry unless *ISEND
// came before it.
RelayHeader read_relay_header(std::string_view at_part, ListWalker& walker);

}  // namespace vortash
