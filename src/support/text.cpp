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

bool equals_nocase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace vortash
