#include "message/export_record.h"

#include <vector>

#include "support/text.h"

namespace vortash {

bool is_send_line(std::string_view line) {
  return starts_with_nocase(line, "SP") || starts_with_nocase(line, "SB");
}

bool is_end_line(std::string_view line) { return starts_with_nocase(line, "/EX"); }

namespace {

constexpr std::size_t kMaxSendLineWords = 9;

// The word after the first of words 3 to n-1 (counted from 1) that begins with `mark`.
std::string field_after(const std::vector<std::string_view>& words, char mark) {
  for (std::size_t i = 2; i + 1 < words.size(); ++i) {
    if (words[i].front() == mark) return std::string(words[i + 1]);
  }
  return {};
}

}  // namespace

SendLineFields parse_send_line(std::string_view line) {
  // The first word ends at a blank or tab only; every later word also at CR or LF.
  const std::vector<std::string_view> words = split_words(line, " \t", " \t\r\n", kMaxSendLineWords);
  SendLineFields fields;
  if (words.size() >= 2) fields.to_name = std::string(words[1]);
  fields.to_at = field_after(words, '@');
  fields.sender_call = field_after(words, '<');
  return fields;
}

}  // namespace vortash
