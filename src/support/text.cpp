/*
 * Folds and compares ASCII text without regard to case, and cuts lines into words that are views
 * into the caller's line, so the line must outlive them.
 */
#include "support/text.h"

#include <algorithm>

namespace vortash {

void upcase_in_place(std::string& text) {
  std::transform(text.begin(), text.end(), text.begin(), ascii_upper);
}

std::string upcase_copy(std::string_view text) {
  std::string copy(text.substr(0, 64));
  upcase_in_place(copy);
  return copy;
}

bool starts_with_nocase(std::string_view text, std::string_view keyword) {
  return text.size() >= keyword.size() && equals_nocase(text.substr(0, keyword.size()), keyword);
}

std::vector<std::string_view> split_words(std::string_view line, std::string_view first_separators,
                                          std::string_view separators, std::size_t max_words) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (words.size() < max_words) {
    const std::string_view ends = words.empty() ? first_separators : separators;
    pos = line.find_first_not_of(ends, pos);
    if (pos == std::string_view::npos) break;
    std::size_t end = line.find_first_of(ends, pos);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(pos, end - pos));
    // The separator stays in place and is judged by the next word's set. With ", " first and " "
    // later, "A,B C" gives "A", ",B" and "C", since the comma no longer separates.
    pos = end;
  }
  return words;
}

bool equals_nocase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace vortash
