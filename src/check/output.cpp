/*
 * Makes text fit for one-line reports and for JSON. Both escaping functions go through the text
 * from the front and escape control bytes; the JSON one also asks the UTF-8 decoder, at a byte of
 * 0x80 or above, whether a whole sequence starts there, and copies or escapes accordingly.
 */
#include "check/output.h"

#include "support/format.h"

namespace vortash::check {

namespace {

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

std::size_t utf8_sequence(std::string_view text, unsigned* code_point) {
  const auto lead = static_cast<unsigned char>(text[0]);
  struct Form {
    unsigned char first, last;  // the lead bytes of the form
    std::size_t length;
    unsigned minimum;           // the smallest value the form may carry
    unsigned lead_bits;
  };
  // C0 and C1 could only begin overlong two-byte forms, and F5 upwards would pass 0x10FFFF, so no
  // form covers them.
  static constexpr Form kForms[] = {
      {0xC2, 0xDF, 2, 0x80, 0x1F}, {0xE0, 0xEF, 3, 0x800, 0x0F}, {0xF0, 0xF4, 4, 0x10000, 0x07}};
  const Form* form = nullptr;
  for (const Form& candidate : kForms) {
    if (lead >= candidate.first && lead <= candidate.last) form = &candidate;
  }
  if (form == nullptr) return 0;
  const std::size_t length = form->length;
  const unsigned minimum = form->minimum;
  unsigned value = lead & form->lead_bits;
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0U) != 0x80U) return 0;
    value = (value << 6U) | (next & 0x3FU);
  }
  // The lead byte ranges alone let E0 80 80 (value 0, below 0x800) and ED A0 80 (the surrogate
  // 0xD800) through; this test refuses them.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  if (code_point != nullptr) *code_point = value;
  return length;
}

std::string shown(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_control(byte)) {
      result += format_text("\\x%02X", static_cast<unsigned>(byte));
    } else {
      result.push_back(c);
    }
  }
  return result;
}

std::string json_quoted(std::string_view text) {
  std::string result = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      result.push_back('\\');
      result.push_back(c);
    } else if (c == '\n') {
      result += "\\n";
    } else if (c == '\t') {
      result += "\\t";
    } else if (is_control(byte)) {
      result += format_text("\\u%04X", static_cast<unsigned>(byte));
    } else if (byte >= 0x80) {
      const std::size_t length = utf8_sequence(text.substr(i));
      if (length == 0) {
        result += format_text("\\u%04X", static_cast<unsigned>(byte));
      } else {
        result.append(text.substr(i, length));
        // The whole sequence is passed here, so the single step at the end of the loop must be
        // skipped.
        i += length;
        continue;
      }
    } else {
      result.push_back(c);
    }
    ++i;
  }
  result.push_back('"');
  return result;
}

void write_out(std::FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace vortash::check
