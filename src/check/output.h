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

// The length of the valid UTF-8 sequence at the start of `text` (2 to 4
// bytes, the shortest form of a character), or 0 when none begins there;
// `code_point`, when given, receives the character's number.
// REQUIRES: !text.empty().
std::size_t utf8_sequence(std::string_view text, unsigned* code_point = nullptr);

// Writes `text` to `out` unchanged.
void write_out(std::FILE* out, std::string_view text);

}  // namespace vortash::check
