#include "check/entry_checks.h"

#include <algorithm>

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

std::vector<EntryFinding> check_entry_alone(const Entry& entry, std::string_view line) {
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
  check_bbs_limits(entry, found);
  return found;
}

}  // namespace vortash::check
