#include "lists/list_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "support/text.h"

namespace vortash {

namespace {
constexpr std::size_t kMaxComposedPath = 255;
}

Entry split_entry(std::string_view line) {
  Entry entry;
  const std::size_t cut = line.find_first_of(" \t\r\n,");
  entry.text = std::string(line.substr(0, cut));
  const std::string_view text = entry.text;

  const std::size_t at_sign = text.find('@');
  const std::string_view before_at = text.substr(0, at_sign);
  if (at_sign != std::string_view::npos) {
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

ListOption explosion_option(std::string_view line) {
  if (starts_with_nocase(line, "*CONFI")) return ListOption::kConfi;
  if (starts_with_nocase(line, "*ISEND")) return ListOption::kIsend;
  if (starts_with_nocase(line, "*REPLY")) return ListOption::kReply;
  if (starts_with_nocase(line, "*HREPL")) return ListOption::kHrepl;
  if (starts_with_nocase(line, "*FREPL")) return ListOption::kFrepl;
  return ListOption::kNone;
}

bool is_end_marker(std::string_view line) {
  return starts_with_nocase(line, "***EOF") || starts_with_nocase(line, "*** EOF");
}

bool names_exploder(std::string_view name) { return starts_with_nocase(name, "KIVOR"); }

bool is_sender_entry(std::string_view line, std::string_view sender_call) {
  if (!starts_with_nocase(line, sender_call)) return false;
  return line.size() == sender_call.size() || !is_ascii_alnum(line[sender_call.size()]);
}

bool is_safe_list_name(const RunConfig& config, std::string_view to_name) {
  if (to_name.empty() || to_name.front() == '.') return false;
  for (const char c : to_name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) return false;
  }
  return config.list_file_path(to_name).size() <= kMaxComposedPath &&
         config.signature_file_path(to_name).size() <= kMaxComposedPath &&
         config.list_log_path(to_name).size() <= kMaxComposedPath;
}

std::string resolve_name_case(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path wanted(path);
  if (fs::exists(fs::symlink_status(wanted, ec)) && !ec) return path;
  fs::path dir = wanted.parent_path();
  if (dir.empty()) dir = ".";
  const std::string file_name = wanted.filename().string();
  std::string best;
  fs::directory_iterator it(dir, ec);
  if (ec) return path;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string candidate = it->path().filename().string();
    if (equals_nocase(candidate, file_name) && (best.empty() || candidate < best)) best = candidate;
  }
  if (best.empty()) return path;
  const std::string dir_text = path.substr(0, path.size() - file_name.size());
  return dir_text + best;
}

ListLineKind list_line_kind(std::string_view line) {
  if (is_comment_line(line)) return ListLineKind::kComment;
  if (explosion_option(line) != ListOption::kNone) return ListLineKind::kOption;
  if (line.empty() || !is_ascii_alnum(line.front())) return ListLineKind::kOther;
  return ListLineKind::kEntry;
}

bool opens_relay_group(const Entry& entry) { return entry.has_at && names_exploder(entry.name); }

GroupLineKind group_line_kind(std::string_view line) {
  if (is_comment_line(line)) return GroupLineKind::kComment;
  if (names_exploder(line)) return GroupLineKind::kNestedGroup;
  if (is_end_marker(line)) return GroupLineKind::kEndMarker;
  if (relay_item(line).empty()) return GroupLineKind::kNoWord;
  return GroupLineKind::kItem;
}

std::string_view relay_item(std::string_view line) {
  constexpr std::string_view kDelimiters = " \t\r\n,";
  const std::size_t word = line.find_first_not_of(kDelimiters);
  if (word == std::string_view::npos) return {};
  const std::size_t end = line.find_first_of(kDelimiters, word);
  return line.substr(0, end);
}

ServiceOption service_option(std::string_view line) {
  if (starts_with_nocase(line, "*NOLIST")) return ServiceOption::kNolist;
  if (starts_with_nocase(line, "*RESTRICT")) return ServiceOption::kRestrict;
  return ServiceOption::kNone;
}

}  // namespace vortash
