#include "run/export_record.h"

#include <vector>

#include "support/text.h"

namespace vortash {

bool is_send_line(std::string_view line) {
  return starts_with_nocase(line, "SP") || starts_with_nocase(line, "SB");
}

bool is_end_line(std::string_view line) { return starts_with_nocase(line, "/EX"); }

namespace {

constexpr std::size_t kMaxSendLineWords = 9;

// The first word ends at a blank or tab only; every later word also at CR or LF.
std::vector<std::string_view> send_line_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (words.size() < kMaxSendLineWords) {
    const std::string_view separators = words.empty() ? std::string_view(" \t") : " \t\r\n";
    pos = line.find_first_not_of(separators, pos);
    if (pos == std::string_view::npos) break;
    std::size_t end = line.find_first_of(separators, pos);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

// The word after the first of words 3 to n-1 (counted from 1) that begins with `mark`.
std::string field_after(const std::vector<std::string_view>& words, char mark) {
  for (std::size_t i = 2; i + 1 < words.size(); ++i) {
    if (words[i].front() == mark) return std::string(words[i + 1]);
  }
  return {};
}

}  // namespace

SendLineFields parse_send_line(std::string_view line) {
  const std::vector<std::string_view> words = send_line_words(line);
  SendLineFields fields;
  if (words.size() >= 2) fields.to_name = std::string(words[1]);
  fields.to_at = field_after(words, '@');
  fields.sender_call = field_after(words, '<');
  return fields;
}

}  // namespace vortash
