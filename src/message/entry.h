// The address a copy goes to: one entry of a list file or of the recipient
// work file, [t/]name[@at], split into its parts. The list services and the
// explosion read entries; the outbox composes a copy's send line and To:
// header from one. Part of the vocabulary that every step shares about one
// run and one message.
#pragma once

#include <string>
#include <string_view>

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

// The parts of an entry, as views into its line.
struct EntryParts {
  std::string_view text;
  bool has_type = false;
  char type = 0;
  std::string_view name;
  bool has_at = false;
  std::string_view at;
};
EntryParts entry_parts(std::string_view line);

// Splits an entry line.
Entry split_entry(std::string_view line);

// True iff `name` begins with "KIVOR", any case: it names an exploder.
bool names_exploder(std::string_view name);

}  // namespace vortash
