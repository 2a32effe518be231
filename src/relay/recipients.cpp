#include "relay/recipients.h"

#include <vector>

#include "support/format.h"
#include "support/text.h"

namespace vortash {

namespace {

// The identifier of the exploder's address word: after its first run of "$",
// up to the next "$".
std::string_view identifier_of(std::string_view address) {
  const std::size_t dollar = address.find('$');
  if (dollar == std::string_view::npos) return {};
  const std::size_t start = address.find_first_not_of('$', dollar);
  if (start == std::string_view::npos) return {};
  const std::size_t end = address.find('$', start);
  return address.substr(start, end == std::string_view::npos ? end : end - start);
}

}  // namespace

void parse_recipients(std::string_view line, DosFile& recipients, char mid_marker,
                      std::string& mid_text) {
  const bool header_line = !line.empty() && is_ascii_letter(line.front());
  // The first word runs to a space, tab or line feed (a comma stays in it);
  // every later word also ends at a comma. CR is no delimiter.
  const std::vector<std::string_view> words = split_words(line, " \t\n", " \t\n,");
  std::size_t first_written = 0;
  if (header_line) {
    const std::string identifier(words.size() >= 2 ? identifier_of(words[1]) : std::string_view());
    if (identifier.empty()) {
      mid_text.clear();
    } else {
      mid_text = format_text("%.1s%.12s", mid_marker == ' ' ? "$" : "", identifier.c_str());
    }
    first_written = 2;
  }
  // Every word is written, however many the line holds.
  for (std::size_t i = first_written; i < words.size(); ++i) {
    const std::string word(words[i]);
    recipients.write(format_text("%s\n", word.c_str()));
  }
}

}  // namespace vortash
