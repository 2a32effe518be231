// The recipient address parser: turns the recipient header line of a direct
// message and its continuation lines into lines of the recipient work file,
// one address word per line, and takes over a MID the sender gave.
#pragma once

#include <string>
#include <string_view>

#include "support/dos_file.h"

namespace vortash {

// Writes every address word of `line` (as read) to `recipients` as "%s\n".
// A header line (first character an ASCII letter) skips its header name and
// the exploder's own address, and sets `mid_text` from the identifier after
// the "$" of that address (emptied when there is none); a continuation line
// writes all its words and leaves `mid_text` alone.
void parse_recipients(std::string_view line, DosFile& recipients, char mid_marker,
                      std::string& mid_text);

}  // namespace vortash
