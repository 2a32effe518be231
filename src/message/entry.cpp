/*
 * Cuts an entry line into its parts as views, which a second function copies into strings, so both
 * forms follow the same rules.
 */
#include "message/entry.h"

#include "support/text.h"

namespace vortash {

EntryParts entry_parts(std::string_view line) {
  EntryParts entry;
  // The entry ends at its first blank, tab, CR, LF or comma; one pass, as
  // every line of a list is split.
  std::size_t cut = 0;
  while (cut < line.size() && line[cut] != ' ' && line[cut] != '\t' && line[cut] != '\r' &&
         line[cut] != '\n' && line[cut] != ',') {
    ++cut;
  }
  const std::string_view text = line.substr(0, cut);
  entry.text = text;

  const std::size_t at_sign = text.find('@');
  const std::string_view before_at = text.substr(0, at_sign);
  if (at_sign != std::string_view::npos) {
    // A run of "@" counts as one separator: W1AW@@EU gives EU, while W1AW@ leaves has_at false.
    const std::size_t start = text.find_first_not_of('@', at_sign);
    if (start != std::string_view::npos) {
      const std::size_t end = text.find('@', start);
      entry.at = text.substr(start, end == std::string_view::npos ? end : end - start);
      entry.has_at = true;
    }
  }
  // Searching only before the "@" keeps a slash in the at part from making a type.
  const std::size_t slash = before_at.find('/');
  if (slash != std::string_view::npos) {
    entry.has_type = true;
    // The slash found above means text is not empty, so front() is valid; /ALL gives "/" as type.
    entry.type = text.front();
    entry.name = before_at.substr(slash + 1);
  } else {
    entry.name = before_at;
  }
  return entry;
}

Entry split_entry(std::string_view line) {
  // These views point into the caller's characters; the copies let the Entry outlive them.
  const EntryParts parts = entry_parts(line);
  Entry entry;
  entry.text = std::string(parts.text);
  entry.has_type = parts.has_type;
  entry.type = parts.type;
  entry.name = std::string(parts.name);
  entry.has_at = parts.has_at;
  entry.at = std::string(parts.at);
  return entry;
}

bool names_exploder(std::string_view name) { return starts_with_nocase(name, "KIVOR"); }

}  // namespace vortash
