/*
 * Cuts an address line into type, name and BBS by searching one copied text for its separators,
 * the name ending at the first "@".
 */
#include "message/entry.h"

#include "support/text.h"

namespace vortash {

Entry split_entry(std::string_view line) {
  Entry entry;
  const std::size_t cut = line.find_first_of(" \t\r\n,");
  entry.text = std::string(line.substr(0, cut));
  const std::string_view text = entry.text;

  const std::size_t at_sign = text.find('@');
  const std::string_view before_at = text.substr(0, at_sign);
  if (at_sign != std::string_view::npos) {
    // Skips a run of "@": "P/W1AW@@HUB@X" gives type P, name W1AW and at HUB, while "W1AW@" has
    // nothing after the sign and leaves has_at false.
    const std::size_t start = text.find_first_not_of('@', at_sign);
    if (start != std::string_view::npos) {
      const std::size_t end = text.find('@', start);
      entry.at = std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
      entry.has_at = true;
    }
  }
  const std::size_t slash = before_at.find('/');
  if (slash != std::string_view::npos) {
    entry.has_type = true;
    entry.type = text.front();
    entry.name = std::string(before_at.substr(slash + 1));
  } else {
    entry.name = std::string(before_at);
  }
  return entry;
}

bool names_exploder(std::string_view name) { return starts_with_nocase(name, "KIVOR"); }

}  // namespace vortash
