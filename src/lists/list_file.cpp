#include "lists/list_file.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>

#include "support/text.h"

namespace vortash {

namespace {
constexpr std::size_t kMaxComposedPath = 255;
}

ListOption explosion_option(std::string_view line) {
  if (line.empty() || line.front() != '*') return ListOption::kNone;
  if (starts_with_nocase(line, "*CONFI")) return ListOption::kConfi;
  if (starts_with_nocase(line, "*ISEND")) return ListOption::kIsend;
  if (starts_with_nocase(line, "*REPLY")) return ListOption::kReply;
  if (starts_with_nocase(line, "*HREPL")) return ListOption::kHrepl;
  if (starts_with_nocase(line, "*FREPL")) return ListOption::kFrepl;
  if (starts_with_nocase(line, "*ROUTEHERE")) return ListOption::kRouteHere;
  return ListOption::kNone;
}

bool is_end_marker(std::string_view line) {
  return starts_with_nocase(line, "***EOF") || starts_with_nocase(line, "*** EOF");
}

bool is_sender_entry(std::string_view line, std::string_view sender_call) {
  if (!starts_with_nocase(line, sender_call)) return false;
  return line.size() == sender_call.size() || !is_ascii_alnum(line[sender_call.size()]);
}

namespace {

// A name that can never steer a path away from its directory.
bool is_safe_file_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

bool is_safe_list_name(const RunConfig& config, std::string_view to_name) {
  return is_safe_file_name(to_name) && config.list_file_path(to_name).size() <= kMaxComposedPath &&
         config.signature_file_path(to_name).size() <= kMaxComposedPath &&
         config.list_log_path(to_name).size() <= kMaxComposedPath;
}

bool is_safe_log_name(const RunConfig& config, std::string_view to_name) {
  return is_safe_file_name(to_name) && config.list_log_path(to_name).size() <= kMaxComposedPath;
}

namespace {

// The names of one directory, by their lower-case form, for finding a list or
// signature file whatever the case of the addressee. A directory is read once
// per run (the run's own files, such as the counter file, change the list
// directory with every message), so a busy run does not read the list
// directory for every message. Process-wide, so that every step that opens a
// list or signature file shares it without its being handed through them
// all; a run forgets it at its start.
struct DirectoryNames {
  std::map<std::string, std::string> by_lower_name;  // the first name in byte order
};

std::map<std::string, DirectoryNames>& name_cache() {
  static std::map<std::string, DirectoryNames> cache;
  return cache;
}

std::string lower_case(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
  return lower;
}

const DirectoryNames* directory_names(const std::string& dir) {
  auto cached = name_cache().find(dir);
  if (cached != name_cache().end()) return &cached->second;
  DirectoryNames& names = name_cache()[dir];
  std::error_code ec;
  namespace fs = std::filesystem;
  fs::directory_iterator it(dir, ec);
  if (ec) return &names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // Only a regular file can serve as a list or signature file.
    if (!it->is_regular_file(ec) || ec) continue;
    const std::string name = it->path().filename().string();
    auto [slot, added] = names.by_lower_name.emplace(lower_case(name), name);
    if (!added && name < slot->second) slot->second = name;
  }
  return &names;
}

}  // namespace

void forget_directory_names() { name_cache().clear(); }

std::string resolve_name_case(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)) && !ec) return path;
  return name_in_other_case(path);
}

std::string name_in_other_case(const std::string& path) {
  const std::filesystem::path wanted(path);
  const std::string dir = wanted.has_parent_path() ? wanted.parent_path().string() : std::string(".");
  const std::string file_name = wanted.filename().string();
  const DirectoryNames* names = directory_names(dir);
  if (names == nullptr) return path;
  const auto found = names->by_lower_name.find(lower_case(file_name));
  if (found == names->by_lower_name.end()) return path;
  std::string resolved = path.substr(0, path.size() - file_name.size());
  resolved.append(found->second);
  return resolved;
}

bool open_case_blind(DosFile& file, std::string& path, OpenMode mode) {
  if (file.open(path, mode)) return true;
  if (file.open_error() != ENOENT) return false;
  std::string other = name_in_other_case(path);
  if (other == path) return false;
  path = std::move(other);
  return file.open(path, mode);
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
