// Writing the check's results: one-line texts with control bytes made
// visible, and the quoting of JSON strings.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vortash::check {

// `text` with every byte below 0x20 and 0x7F written as \xNN (backslashes
// stay as they are), so that a finding or a subject stays on one line.
std::string shown(std::string_view text);

// `text` as a quoted JSON string. Valid UTF-8 passes; a byte that is not part
// of a valid UTF-8 sequence (such as a code page 437 letter) is written as the
// character of the same number, \u0080 to \u00FF.
std::string json_quoted(std::string_view text);

// Writes `text` to `out` unchanged.
void write_out(std::FILE* out, std::string_view text);

}  // namespace vortash::check
