// Upper-casing and the keyword comparisons of list files, headers and commands.
//
// Only the ASCII letters a to z and A to Z are folded; every other byte,
// bytes of 128 and above included, stays as it is.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vortash {

inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }
inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Turns every a to z of `text` into A to Z.
void upcase_in_place(std::string& text);

// Returns the first 64 characters of `text`, upper-cased as upcase_in_place does.
std::string upcase_copy(std::string_view text);

// Returns true iff `text` begins with `keyword`, compared over the keyword's
// length without regard to ASCII case. A text shorter than the keyword never matches.
bool starts_with_nocase(std::string_view text, std::string_view keyword);

// Splits `line` into words, runs of characters other than separators; runs of
// separators between them are skipped, so no word is empty. The first word
// ends at one of `first_separators`, every later word at one of
// `separators`; at most `max_words` words are taken.
std::vector<std::string_view> split_words(std::string_view line, std::string_view first_separators,
                                          std::string_view separators,
                                          std::size_t max_words = std::numeric_limits<std::size_t>::max());

// Returns true iff the two texts are equal without regard to ASCII case.
bool equals_nocase(std::string_view a, std::string_view b);

}  // namespace vortash
