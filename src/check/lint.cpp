#include "check/lint.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "check/output.h"
#include "lists/list_file.h"
#include "run/export_record.h"
#include "support/date.h"
#include "support/dos_file.h"
#include "support/format.h"
#include "support/line_reader.h"
#include "support/text.h"

namespace vortash::check {

namespace {

namespace fs = std::filesystem;

// The explosion keeps 512 characters of a list line; the check reads the
// same way, so that it sees what the explosion sees.
constexpr std::size_t kEntryBuffer = 513;
constexpr std::string_view kWordDelimiters = " \t\r\n,";

// The first word of `text` (up to a blank, tab, CR, LF or comma).
std::string first_word(std::string_view text) {
  return std::string(text.substr(0, text.find_first_of(kWordDelimiters)));
}

// A line's first character as the reports name it: 'c', or its byte number.
std::string shown_first(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7F) return format_text("'%c'", c);
  return format_text("byte 0x%02X", static_cast<unsigned>(byte));
}

std::string lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), ascii_lower);
  return result;
}

// True iff a line beginning with "*" is something the program reads: an
// option of the explosion or of the list services, or an end marker.
bool is_known_star_line(std::string_view line) {
  return explosion_option(line) != ListOption::kNone ||
         service_option(line) != ServiceOption::kNone || is_end_marker(line);
}

// Walks the lines of one list file in order, keeping the relay groups that
// are open and the members met so far.
class ListChecker {
 public:
  explicit ListChecker(std::string file) : file_(std::move(file)) {}

  void line(long number, std::string_view text) {
    if (groups_.empty()) {
      top_level_line(number, text);
    } else {
      group_line(number, text);
    }
  }

  // At the end of the file every group still open hands the rest of the
  // file to its exploder.
  void end_of_file() {
    for (const Group& group : groups_) {
      add(group.line, FindingKind::kOpenGroup,
          format_text("relay group %s has no end marker: every later line goes to its exploder",
                      group.label.c_str()));
    }
    groups_.clear();
  }

  void add(long number, FindingKind kind, std::string text) {
    findings_.push_back(Finding{file_, number, kind, std::move(text)});
  }

  std::vector<Finding> take() {
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return std::move(findings_);
  }

 private:
  struct Group {
    long line;
    std::string label;
  };

  // Outside relay groups the lines are told apart as the explosion does.
  void top_level_line(long number, std::string_view text) {
    switch (list_line_kind(text)) {
      case ListLineKind::kComment:
      case ListLineKind::kOption:
        return;
      case ListLineKind::kOther:
        skipped_line(number, text);
        return;
      case ListLineKind::kEntry: {
        const Entry entry = split_entry(text);
        check_entry(number, entry);
        if (opens_relay_group(entry)) groups_.push_back(Group{number, entry.text});
        return;
      }
    }
  }

  void skipped_line(long number, std::string_view text) {
    if (text.empty()) return;
    const char first = text.front();
    if (first == ' ' || first == '\t') {
      const std::size_t word = text.find_first_not_of(" \t");
      if (word == std::string_view::npos || text[word] == '#') return;
      add(number, FindingKind::kSkippedLine,
          format_text("line begins with a blank or tab: the explosion skips %s",
                      first_word(text.substr(word)).c_str()));
      return;
    }
    if (first == '*') {
      if (is_end_marker(text)) {
        add(number, FindingKind::kStrayEndMarker,
            "end marker outside a relay group: the explosion skips it");
      } else if (!is_known_star_line(text)) {
        add(number, FindingKind::kUnknownOption,
            format_text("%s is no option the program knows: the line is skipped",
                        first_word(text).c_str()));
      }
      return;
    }
    add(number, FindingKind::kSkippedLine,
        format_text("line begins with %s, neither a letter nor a digit: the explosion skips it",
                    shown_first(first).c_str()));
  }

  // Inside a relay group the lines are told apart as the relay header does;
  // what it passes on is read by the remote exploder word by word.
  void group_line(long number, std::string_view text) {
    switch (group_line_kind(text)) {
      case GroupLineKind::kComment:
      case GroupLineKind::kNoWord:
        return;
      case GroupLineKind::kNestedGroup:
        check_entry(number, split_entry(text));
        groups_.push_back(Group{number, first_word(text)});
        return;
      case GroupLineKind::kEndMarker:
        groups_.pop_back();
        return;
      case GroupLineKind::kItem:
        group_item(number, text);
        return;
    }
  }

  void group_item(long number, std::string_view text) {
    const std::string_view item = relay_item(text);
    const std::string_view word = item.substr(item.find_first_not_of(kWordDelimiters));
    const char first = word.front();
    if (word.size() != item.size() && is_end_marker(word)) {
      add(number, FindingKind::kSkippedLine,
          "line begins with a blank or tab: the end marker does not close the relay group");
      return;
    }
    if (first == '*') {
      if (!is_known_star_line(word)) {
        add(number, FindingKind::kUnknownOption,
            format_text("%s is no option the program knows: the remote exploder skips it",
                        std::string(word).c_str()));
      }
      return;
    }
    if (first == '#') return;  // a comment for the remote exploder
    if (!is_ascii_alnum(first)) {
      add(number, FindingKind::kSkippedLine,
          format_text("%s begins with %s, neither a letter nor a digit: the remote exploder "
                      "skips it",
                      std::string(word).c_str(), shown_first(first).c_str()));
      return;
    }
    check_entry(number, split_entry(word));
  }

  void check_entry(long number, const Entry& entry) {
    if (entry.has_type) {
      const std::size_t slash = entry.text.find('/');
      if (slash > 1) {
        add(number, FindingKind::kTypePrefix,
            format_text(
                "type prefix %s is longer than one character: the copy is sent as type %.1s",
                entry.text.substr(0, slash).c_str(), entry.text.c_str()));
      }
    }
    if (!entry.has_at && entry.text.find('@') != std::string::npos) {
      add(number, FindingKind::kEmptyAt,
          format_text("entry %s has an empty at part: the copy goes to the local name %s",
                      entry.text.c_str(), entry.name.c_str()));
    }
    // A name without an at part is a local name of the BBS whose exploder
    // serves the group it stands in; with an at part it is one address anywhere.
    const std::string key = entry.has_at
                                ? lower(entry.name) + "@" + lower(entry.at)
                                : lower(entry.name) + "#" +
                                      std::to_string(groups_.empty() ? 0 : groups_.back().line);
    const auto [first, inserted] = seen_.emplace(key, number);
    if (!inserted) {
      add(number, FindingKind::kDuplicate,
          format_text("%s stands twice (first at line %ld): %s", entry.text.c_str(), first->second,
                      opens_relay_group(entry) ? "its members get two copies"
                                               : "the member gets two copies"));
    }
  }

  std::string file_;
  std::vector<Group> groups_;
  std::map<std::string, long> seen_;
  std::vector<Finding> findings_;
};

bool has_no_write_permission(const std::string& path) {
  std::error_code ec;
  const fs::perms perms = fs::status(path, ec).permissions();
  if (ec) return false;
  return (perms & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) ==
         fs::perms::none;
}

void check_name(const std::string& path, const std::string& list_name, const RunConfig& config,
                const char* consequence, std::vector<Finding>& findings) {
  if (is_safe_list_name(config, list_name)) return;
  findings.push_back(Finding{path, 0, FindingKind::kUnsafeName,
                             format_text("%s is not a safe file name: %s",
                                         list_name.empty() ? "the empty name" : list_name.c_str(),
                                         consequence)});
}

bool ends_with_nocase(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() &&
         equals_nocase(text.substr(text.size() - ending.size()), ending);
}

}  // namespace

bool is_list_or_signature_name(std::string_view name) {
  return ends_with_nocase(name, ".dst") || ends_with_nocase(name, ".sgn");
}

const char* kind_name(FindingKind kind) {
  switch (kind) {
    case FindingKind::kOpenGroup: return "open-group";
    case FindingKind::kStrayEndMarker: return "stray-end-marker";
    case FindingKind::kSkippedLine: return "skipped-line";
    case FindingKind::kUnknownOption: return "unknown-option";
    case FindingKind::kDuplicate: return "duplicate";
    case FindingKind::kTypePrefix: return "type-prefix";
    case FindingKind::kNoLineEnd: return "no-line-end";
    case FindingKind::kUnsafeName: return "unsafe-name";
    case FindingKind::kEmptyAt: return "empty-at";
    case FindingKind::kCannotOpen: return "cannot-open";
  }
  return "unknown";
}

std::vector<Finding> lint_list_file(const std::string& path, const std::string& list_name,
                                    const RunConfig& config) {
  std::vector<Finding> findings;
  check_name(path, list_name, config, "messages to this list are re-addressed", findings);

  DosFile file;
  if (!file.open(path, OpenMode::kRead)) {
    findings.push_back(
        Finding{path, 0, FindingKind::kCannotOpen,
                "cannot be opened as a file: messages to this list are re-addressed"});
    return findings;
  }
  // The exploder opens a list for reading and updating; without any write
  // permission that fails, and the list silently stops being one.
  if (has_no_write_permission(path)) {
    findings.push_back(Finding{path, 0, FindingKind::kCannotOpen,
                               "is read-only: messages to this list are re-addressed"});
  }

  ListChecker checker(path);
  std::string line;
  long number = 0;
  for (;;) {
    const int ended_at_line_feed = read_bounded_line(line, kEntryBuffer, file);
    if (ended_at_line_feed == 0 && line.empty()) break;
    ++number;
    checker.line(number, line);
    if (ended_at_line_feed == 0) {
      checker.add(number, FindingKind::kNoLineEnd, "last line has no line end");
      break;
    }
  }
  checker.end_of_file();
  for (Finding& finding : checker.take()) findings.push_back(std::move(finding));
  return findings;
}

std::vector<Finding> lint_signature_file(const std::string& path, const std::string& list_name,
                                         const RunConfig& config) {
  std::vector<Finding> findings;
  check_name(path, list_name, config, "it is never appended", findings);

  DosFile file;
  if (!file.open(path, OpenMode::kRead)) {
    findings.push_back(Finding{path, 0, FindingKind::kCannotOpen,
                               "cannot be opened as a file: it is never appended"});
    return findings;
  }
  // The signature is appended piece by piece, as the exploder reads it.
  std::string piece;
  long number = 0;
  bool line_open = false;
  while (file.read_piece(piece, kExportPieceLimit)) {
    if (!line_open) ++number;
    line_open = piece.back() != '\n';
  }
  if (line_open) {
    findings.push_back(Finding{path, number, FindingKind::kNoLineEnd, "last line has no line end"});
  }
  return findings;
}

bool lint_directory(const std::string& dir, std::vector<Finding>& findings, std::string& error) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    error = format_text("cannot read directory %s: %s", dir.c_str(), ec.message().c_str());
    return false;
  }
  std::vector<std::string> names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (is_list_or_signature_name(name)) names.push_back(name);
  }
  if (ec) {
    error = format_text("cannot read directory %s: %s", dir.c_str(), ec.message().c_str());
    return false;
  }
  std::sort(names.begin(), names.end());

  // The directory stands for ddir; the list logs are named as this month's.
  RunConfig config;
  config.ddir = dir;
  config.log_suffix = make_log_suffix();
  for (const std::string& name : names) {
    const std::string path = (fs::path(dir) / name).string();
    const std::string list_name = name.substr(0, name.size() - 4);
    std::vector<Finding> found = ends_with_nocase(name, ".dst")
                                     ? lint_list_file(path, list_name, config)
                                     : lint_signature_file(path, list_name, config);
    for (Finding& finding : found) findings.push_back(std::move(finding));
  }
  return true;
}

std::string format_finding(const Finding& finding) {
  return format_text("%s:%ld: %s: %s\n", shown(finding.file).c_str(), finding.line,
                     kind_name(finding.kind), shown(finding.text).c_str());
}

}  // namespace vortash::check
