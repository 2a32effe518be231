// What a distribution list file holds as a whole, learned before a message is
// exploded over it: whether it is text at all, and whether anybody is on it.
//
// A list file that holds a NUL byte is no text (a program or an image copied
// to NAME.dst, say): exploding it would send copies to garbage addresses, so
// a run ends at such a list before anything of the message is written. A list
// without a single member entry (a new list, or one caught half saved) gives
// no copy, which the run and the checker say.
#pragma once

#include <string>

#include "support/dos_file.h"

namespace vortash {

struct ListContent {
  bool binary = false;      // a NUL byte stands in the file
  long nul_line = 0;        // the line of the first NUL byte, from 1; 0 when none
  bool has_member = false;  // a line is a member entry (first character a letter or digit)
  // A line begins with the option *ROUTEHERE (any case), wherever it stands:
  // only then need the explosion look for it before the first copy.
  bool mentions_route_here = false;
};

// Reads `list` from its start to its end, or to its first NUL byte, and
// rewinds it to its start. Lines are told apart as the explosion tells them.
ListContent scan_list_content(DosFile& list);

// True iff the directory `dir` holds a list file: a regular file (or a link to
// one) whose name ends in ".dst", any case, as lists are found without regard
// to case, and that does not begin with "." (no list has such a name). False
// too when the directory cannot be read.
bool holds_list_file(const std::string& dir);

}  // namespace vortash
