// The standard export file as the program reads it: send lines, end lines and
// the fields of a send line. Part of the vocabulary that every step shares
// about one run and one message: the message loop, the header scan, the
// relay header and the outbox all read export lines by these rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vortash {

// Lines of an export file are read in pieces of at most this many characters,
// line feed included; each piece is handled as a line of its own.
inline constexpr std::size_t kExportPieceLimit = 512;

// True iff the line's first two characters are "SP" or "SB", any case.
bool is_send_line(std::string_view line);

// True iff the line's first three characters are "/EX", any case.
bool is_end_line(std::string_view line);

struct SendLineFields {
  std::string to_name;      // word 2
  std::string to_at;        // the word after the first word beginning with "@"
  std::string sender_call;  // the word after the first word beginning with "<"
};

// Splits a send line into its words (at most nine) and takes its fields; a
// field the line does not give is empty.
SendLineFields parse_send_line(std::string_view line);

}  // namespace vortash
