#include "check/entry_checks.h"

#include <algorithm>

#include "check/output.h"
#include "run/bbs_limits.h"
#include "support/format.h"
#include "support/text.h"

namespace vortash::check {

namespace {

// The addressee that the copy's send line gives (word 2): the entry's name,
// or KIVOR for the copy of a relay group.
std::string_view addressee_of(const Entry& entry) {
  if (!entry.has_type && entry.has_at && names_exploder(entry.text)) return "KIVOR";
  return entry.name;
}

// Each field of the copy's send line against what the BBS takes; a line that
// does not fit is refused whole, so the member never gets the copy.
void check_bbs_limits(const Entry& entry, std::vector<EntryFinding>& found) {
  const auto over = [&](const char* field, std::string_view value, std::size_t most) {
    if (value.size() <= most) return false;
    found.push_back(EntryFinding{
        FindingKind::kBbsLimit,
        format_text("%s: the %s %s has %zu characters, the BBS takes at most %zu: it refuses "
                    "the copy",
                    entry.text.c_str(), field, std::string(value).c_str(), value.size(), most)});
    return true;
  };
  over("addressee", addressee_of(entry), bbs_limits::kCallField);
  if (!entry.has_at) return;
  over("at-field", entry.at, bbs_limits::kAtField);
  // The first part too long is enough to name.
  std::string_view rest = entry.at;
  for (;;) {
    const std::size_t dot = rest.find('.');
    if (over("at-field part", rest.substr(0, dot), bbs_limits::kAtFieldPart)) return;
    if (dot == std::string_view::npos) return;
    rest.remove_prefix(dot + 1);
  }
}

// A word the free text after an entry hardly ever is, and the rest of an
// address often: nothing but upper-case letters, digits, ".", "#" and "-",
// with a letter among them (BBS, DDBBS, .#NCA.CA).
bool looks_like_address_part(std::string_view word) {
  bool letter = false;
  for (const char c : word) {
    if (c >= 'A' && c <= 'Z') {
      letter = true;
    } else if (!is_ascii_digit(c) && c != '.' && c != '#' && c != '-') {
      return false;
    }
  }
  return letter;
}

// "N4DDD DDBBS" (a blank for the "@") and "N5EEE@EE BBS": the entry ends at
// the blank, and the one word after it, written like an address, is lost to
// the free text. Free text of a lower-case letter or of more words than one
// is left alone, as are an "@" after the blank (blank-before-at) and a comma.
void check_blank_in_entry(const Entry& entry, std::string_view line,
                          std::vector<EntryFinding>& found) {
  if (line.size() <= entry.text.size() || has_blank_before_at(entry, line)) return;
  const std::string_view rest = line.substr(entry.text.size());
  if (rest.front() != ' ' && rest.front() != '\t') return;
  const std::vector<std::string_view> words = split_words(rest, " \t", " \t");
  if (words.size() != 1 || !looks_like_address_part(words.front())) return;
  const std::string word(words.front());
  const std::string goes_to =
      entry.has_at ? format_text("goes to %s@%s", entry.name.c_str(), entry.at.c_str())
                   : format_text("goes to the local name %s", entry.name.c_str());
  found.push_back(EntryFinding{
      FindingKind::kBlankInEntry,
      format_text("the blank before %s ends the entry at %s: %s is taken for free text, and the "
                  "copy %s",
                  word.c_str(), entry.text.c_str(), word.c_str(), goes_to.c_str())});
}

// An at-field is a BBS's hierarchical address: letters, digits, ".", "#"
// and "-", in parts between dots that are never empty. Anything else (a
// stray ";", a second "@", "BBS." or "..") names no BBS, and the copy is not
// delivered. Bytes that are not ASCII are left to check_non_ascii.
void check_at_field(const Entry& entry, std::vector<EntryFinding>& found) {
  const std::size_t at_sign = entry.text.find('@');
  if (at_sign == std::string::npos || at_sign + 1 == entry.text.size()) return;
  const std::string at_field = entry.text.substr(at_sign + 1);
  const auto bad = [&](const std::string& what) {
    found.push_back(EntryFinding{
        FindingKind::kBadAtField,
        format_text("the at-field %s of %s %s: no BBS has such an address, and the copy is not "
                    "delivered",
                    at_field.c_str(), entry.text.c_str(), what.c_str())});
  };
  for (const char c : at_field) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || is_ascii_alnum(c) || c == '.' || c == '#' || c == '-') continue;
    bad(byte >= 0x21 && byte < 0x7F
            ? format_text("holds '%c'", c)
            : format_text("holds the byte 0x%02X", static_cast<unsigned>(byte)));
    return;
  }
  if (at_field.front() == '.') {
    bad("begins with \".\"");
  } else if (at_field.back() == '.') {
    bad("ends in \".\"");
  } else if (at_field.find("..") != std::string::npos) {
    bad("holds \"..\"");
  }
}

// A byte above 127 in an entry reaches the copy's send line as it stands: an
// editor's no-break space after the at-field, or a letter such as "ö" that
// the upper-casing of the send line passes over. The first one is named by
// its value and column, with the character when the bytes are UTF-8.
void check_non_ascii(const Entry& entry, std::size_t column, std::vector<EntryFinding>& found) {
  const auto is_high = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  const auto first = std::find_if(entry.text.begin(), entry.text.end(), is_high);
  if (first == entry.text.end()) return;
  const auto at = static_cast<std::size_t>(first - entry.text.begin());
  const std::string_view rest = std::string_view(entry.text).substr(at);
  unsigned code_point = 0;
  const std::size_t length = utf8_sequence(rest, &code_point);
  std::string named;
  for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) {
    const auto byte = static_cast<unsigned char>(rest[i]);
    named += format_text("%s0x%02X", i == 0 ? "" : " ", static_cast<unsigned>(byte));
  }
  if (length > 0) {
    named = format_text("the bytes %s (U+%04X)", named.c_str(), code_point);
  } else {
    named = "the byte " + named;
  }
  found.push_back(EntryFinding{
      FindingKind::kNonAscii,
      format_text("entry %s holds %s at column %zu, which is not ASCII: the copy's send line "
                  "carries it as it stands",
                  entry.text.c_str(), named.c_str(), column + at)});
}

}  // namespace

bool looks_like_call(std::string_view name) {
  return std::any_of(name.begin(), name.end(), is_ascii_digit);
}

bool has_blank_before_at(const Entry& entry, std::string_view line) {
  if (entry.text.find('@') != std::string::npos || line.size() <= entry.text.size()) return false;
  const std::string_view rest = line.substr(entry.text.size());
  const std::size_t next = rest.find_first_not_of(" \t");
  return next != 0 && next != std::string_view::npos && rest[next] == '@';
}

std::vector<EntryFinding> check_entry_alone(const Entry& entry, std::string_view line,
                                            std::size_t column) {
  std::vector<EntryFinding> found;
  if (entry.has_type) {
    const std::size_t slash = entry.text.find('/');
    if (slash > 1) {
      found.push_back(EntryFinding{
          FindingKind::kTypePrefix,
          format_text("type prefix %s is longer than one character: the copy is sent as type %.1s",
                      entry.text.substr(0, slash).c_str(), entry.text.c_str())});
    }
  }
  if (!entry.has_at && entry.text.find('@') != std::string::npos) {
    found.push_back(EntryFinding{
        FindingKind::kEmptyAt,
        format_text("entry %s has an empty at part: the copy goes to the local name %s",
                    entry.text.c_str(), entry.name.c_str())});
  }
  if (has_blank_before_at(entry, line)) {
    found.push_back(EntryFinding{
        FindingKind::kBlankBeforeAt,
        format_text("the blank before \"@\" ends the entry at %s: the copy goes to the local "
                    "name %s",
                    entry.text.c_str(), entry.name.c_str())});
  }
  check_blank_in_entry(entry, line, found);
  check_at_field(entry, found);
  check_non_ascii(entry, column, found);
  check_bbs_limits(entry, found);
  return found;
}

}  // namespace vortash::check
