// The bounded line reader with which the explosion walks its recipient source.
#pragma once

#include <cstddef>
#include <string>

#include "support/dos_file.h"

namespace vortash {

// Reads one line of `in` into `buffer`: at most n - 1 characters are kept and
// the rest of a longer line is read and dropped, so the next call starts at the
// next line. The line feed is not kept. Returns 1 when the line ended at a line
// feed, 0 when it ended at the end of the file (a last line without a line
// feed is kept in `buffer` and still returns 0). When `dropped` is given, it
// becomes true iff characters of the line were dropped.
// REQUIRES: n >= 1.
int read_bounded_line(std::string& buffer, std::size_t n, DosFile& in, bool* dropped = nullptr);

}  // namespace vortash
