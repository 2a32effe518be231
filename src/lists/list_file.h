// Distribution list files: finding a list and its signature, the kinds of
// lines, the entry syntax [t/]name[@at], relay groups and the sender's entry.
#pragma once

#include <string>
#include <string_view>

#include "run/run_config.h"

namespace vortash {

// One entry of a list file or of the recipient work file.
struct Entry {
  std::string text;        // the line up to its first blank, tab, CR, LF or comma
  bool has_type = false;   // a "/" stands before the "@"
  char type = 0;           // the entry's first character, when has_type
  std::string name;        // after the first "/" when typed, up to the first "@"
  bool has_at = false;
  std::string at;          // the first run of non-"@" characters after the first "@"
};

// Splits an entry line.
Entry split_entry(std::string_view line);

// The options the explosion reads (first six characters, any case).
enum class ListOption { kNone, kConfi, kIsend, kReply, kHrepl, kFrepl };
ListOption explosion_option(std::string_view line);

// True iff the line is a comment (first character "#").
inline bool is_comment_line(std::string_view line) { return !line.empty() && line[0] == '#'; }

// True iff the line is a relay group's end marker: "***EOF" or "*** EOF", any case.
bool is_end_marker(std::string_view line);

// True iff `name` begins with "KIVOR", any case.
bool names_exploder(std::string_view name);

// True iff `line` is the sender's own entry: it begins with `sender_call`
// (any case) and the character after the call, if any, is no ASCII letter or
// digit, so that N0CALL never claims the entry of N0CALLX.
// REQUIRES: !sender_call.empty().
bool is_sender_entry(std::string_view line, std::string_view sender_call);

// True iff a to_name may be used to compose file names: not empty, no "/",
// "\", ":", control byte or DEL, not beginning with ".", and every path
// composed from it (list file, signature file, list log) at most 255 characters.
bool is_safe_list_name(const RunConfig& config, std::string_view to_name);

// The path to use for a list or signature file: `path` itself when a file of
// that name exists, else the first name in byte order in the same directory
// that equals its file name without regard to ASCII case, else `path`.
std::string resolve_name_case(const std::string& path);

}  // namespace vortash
