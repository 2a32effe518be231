#include "check/lint.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "check/directory_checks.h"
#include "check/entry_checks.h"
#include "check/list_loops.h"
#include "check/output.h"
#include "check/run_files.h"
#include "lists/list_content.h"
#include "lists/list_file.h"
#include "lists/list_rewrite.h"
#include "lists/list_walker.h"
#include "message/export_record.h"
#include "support/date.h"
#include "support/dos_file.h"
#include "support/format.h"
#include "support/text.h"

namespace vortash::check {

namespace {

namespace fs = std::filesystem;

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

// The names of the lists of the directory, lower-cased, and the entries
// that hand copies from one list to another, gathered over all list files.
struct DirectoryLists {
  std::set<std::string> names;
  std::vector<ListReference> references;
};

// Walks the lines of one list file in order, keeping the relay groups that
// are open and the members met so far.
class ListChecker {
 public:
  ListChecker(std::string file, std::string list_name, DirectoryLists& lists)
      : file_(std::move(file)), list_(lower(list_name)), lists_(lists) {}

  // Takes each line as the explosion's walk of the list yields it.
  void line(const WalkedLine& line) {
    if (!line.starts_line) {
      continued_line(line);
      return;
    }
    if (line.depth == 0 && line.kind != WalkKind::kEndMarker) {
      top_level_line(line.number, line.text, line.kind);
      if (!line.ends_line) cut_entry(line);
    } else {
      group_line(line.number, line.text, line.kind);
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
  struct Station {
    long line;
    std::string text;
    bool has_at;
    long scope;
  };

  // Outside relay groups the lines are told apart as the explosion does.
  void top_level_line(long number, std::string_view text, WalkKind kind) {
    switch (kind) {
      case WalkKind::kComment:
      case WalkKind::kOption:
        return;
      case WalkKind::kSkipped:
        skipped_line(number, text);
        return;
      case WalkKind::kEntry:
      case WalkKind::kGroupOpening: {
        const Entry entry = split_entry(text);
        check_entry(number, entry, text);
        check_local_entry(number, entry, text);
        if (kind == WalkKind::kGroupOpening) groups_.push_back(Group{number, entry.text});
        return;
      }
      case WalkKind::kGroupItem:
      case WalkKind::kEndMarker:
        return;  // only inside relay groups
    }
  }

  // The explosion keeps the first 512 characters of a line outside relay
  // groups and drops the rest, which is free text unless the entry itself
  // runs to the cut.
  void cut_entry(const WalkedLine& line) {
    if (line.kind != WalkKind::kEntry && line.kind != WalkKind::kGroupOpening) return;
    if (line.text.find_first_of(kWordDelimiters) != std::string_view::npos) return;
    add_cut(line.number,
            format_text("the entry runs past character %zu, where the explosion cuts the line: "
                        "the copy goes to its first %zu characters",
                        kExplosionPieceLimit, kExplosionPieceLimit));
  }

  // A part of a line that the walk yields as a line of its own: inside a
  // relay group the relay header reads a line in pieces of 512 characters,
  // and after an end marker so cut the explosion reads the rest of its line.
  // What the part does is what the explosion does, so the groups follow it;
  // a part that is only read over (no word, a comment) changes nothing.
  void continued_line(const WalkedLine& line) {
    const std::string_view word = line.text.substr(
        std::min(line.text.size(), line.text.find_first_not_of(kWordDelimiters)));
    const std::string shown_word = first_word(word);
    const std::size_t column = line.column;
    switch (line.kind) {
      case WalkKind::kComment:
      case WalkKind::kSkipped:
        return;
      case WalkKind::kOption:
      case WalkKind::kEntry:
        add_cut(line.number, format_text("the explosion reads the line from character %zu on as a "
                                         "line of its own, and %s %s",
                                         column, shown_word.c_str(),
                                         line.kind == WalkKind::kEntry ? "gets a copy"
                                                                       : "acts as an option"));
        return;
      case WalkKind::kGroupOpening:
      case WalkKind::kEndMarker:
      case WalkKind::kGroupItem:
        break;
    }
    std::string what;
    if (line.kind == WalkKind::kGroupOpening) {
      what = format_text("%s there opens a relay group, which takes the lines after it",
                         shown_word.c_str());
      groups_.push_back(Group{line.number, first_word(line.text)});
    } else if (line.kind == WalkKind::kEndMarker) {
      what = format_text("the end marker there closes relay group %s, and the lines after it are "
                         "no longer in it",
                         groups_.empty() ? "?" : groups_.back().label.c_str());
      if (!groups_.empty()) groups_.pop_back();
    } else {
      what = format_text("the relay header passes %s on as an item of its own", shown_word.c_str());
    }
    add_cut(line.number, format_text("a piece boundary cuts the line after character %zu: %s",
                                     column - 1, what.c_str()));
  }

  // One finding of a cut for each line of the file, the first.
  void add_cut(long number, std::string text) {
    if (number == last_cut_line_) return;
    last_cut_line_ = number;
    add(number, FindingKind::kCutLine, std::move(text));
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
  void group_line(long number, std::string_view text, WalkKind kind) {
    switch (kind) {
      case WalkKind::kComment:
      case WalkKind::kSkipped:
      case WalkKind::kOption:  // only outside relay groups
      case WalkKind::kEntry:
        return;
      case WalkKind::kGroupOpening:
        check_entry(number, split_entry(text), text);
        groups_.push_back(Group{number, first_word(text)});
        return;
      case WalkKind::kEndMarker:
        if (!groups_.empty()) groups_.pop_back();
        return;
      case WalkKind::kGroupItem:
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
    const auto word_start = static_cast<std::size_t>(word.data() - text.data());
    const Entry entry = split_entry(word);
    check_entry(number, entry, text.substr(word_start), word_start + 1);
    check_remote_list(number, entry);
  }

  // An entry that names this list's own name at another BBS, or in a relay
  // group (a local name of the remote exploder's BBS, or an address it sends
  // to), most likely names the list of that name there. When that list names
  // this one back, every message comes round again; the run then sends it to
  // the SYSOP instead of exploding it a second time. A list file cannot show
  // what the other list holds, so the check names every such entry. A
  // bulletin of the name outside relay groups comes back through this BBS
  // itself (a list loop).
  void check_remote_list(long number, const Entry& entry) {
    if (lower(entry.name) != list_) return;
    if (groups_.empty() && (!entry.has_at || is_bulletin(entry))) return;
    add(number, FindingKind::kExploderLoop,
        format_text("%s names list %s at another BBS: when that list names this one back, "
                    "every message comes back here and goes to the SYSOP instead",
                    entry.text.c_str(), entry.name.c_str()));
  }

  // What every entry is checked for, at the top level and in relay groups.
  // `column` is where the entry begins in its line, from 1.
  void check_entry(long number, const Entry& entry, std::string_view line, std::size_t column = 1) {
    for (EntryFinding& found : check_entry_alone(entry, line, column)) {
      add(number, found.kind, std::move(found.text));
    }
    // A name without an at part is a local name of the BBS whose exploder
    // serves the group it stands in; with an at part it is one address anywhere.
    const long scope = groups_.empty() ? 0 : groups_.back().line;
    const std::string key = entry.has_at ? lower(entry.name) + "@" + lower(entry.at)
                                         : lower(entry.name) + "#" + std::to_string(scope);
    const auto [first, inserted] = seen_.emplace(key, number);
    if (!inserted) {
      add(number, FindingKind::kDuplicate,
          format_text("%s stands twice (first at line %ld): %s", entry.text.c_str(), first->second,
                      opens_relay_group(entry) ? "its members get two copies"
                                               : "the member gets two copies"));
      return;
    }
    check_station(number, entry, scope);
  }

  // A call is one station wherever its mailbox is: the same call under
  // another address gets a copy at each. Two local names of different BBSs
  // (this one and a relay group's) are left alone, as are bulletins.
  void check_station(long number, const Entry& entry, long scope) {
    if (opens_relay_group(entry) || is_bulletin(entry) || !looks_like_call(entry.name)) return;
    std::vector<Station>& earlier = stations_[lower(entry.name)];
    for (const Station& station : earlier) {
      if (!entry.has_at && !station.has_at && station.scope != scope) continue;
      add(number, FindingKind::kSameStation,
          format_text("%s is the station of line %ld (%s) under another address: it gets a copy "
                      "at each",
                      entry.text.c_str(), station.line, station.text.c_str()));
      break;
    }
    earlier.push_back(Station{number, entry.text, entry.has_at, scope});
  }

  // The checks of an entry outside relay groups, where a local name is one
  // of this BBS: a list of the directory, or a station, whose call holds a digit.
  void check_local_entry(long number, const Entry& entry, std::string_view line) {
    if (opens_relay_group(entry) || names_exploder(entry.name)) return;
    const std::string name = lower(entry.name);
    const bool local = entry.text.find('@') == std::string::npos;
    if (lists_.names.contains(name)) {
      // A bulletin reaches the exploder by its name, whatever its at part.
      if (!entry.has_at || is_bulletin(entry)) {
        lists_.references.push_back(ListReference{file_, number, entry.text, list_, name});
      }
      check_remote_list(number, entry);
      return;
    }
    if (entry.has_type || !local || has_blank_before_at(entry, line) ||
        looks_like_call(entry.name) || name == "all" || name == "sysop") {
      return;
    }
    add(number, FindingKind::kNotACall,
        format_text("%s holds no digit, so it is no call: the explosion sends a copy to the local "
                    "name %s (a comment line begins with \"#\")",
                    entry.text.c_str(), entry.name.c_str()));
  }

  std::string file_;
  std::string list_;
  DirectoryLists& lists_;
  std::vector<Group> groups_;
  std::map<std::string, long> seen_;
  std::map<std::string, std::vector<Station>> stations_;
  std::vector<Finding> findings_;
  long last_cut_line_ = 0;
};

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

// Checks one distribution list file, read from `read_path` and reported as
// `path`. `list_name` is the file's name without its extension; `config`
// composes the paths that decide whether the name is safe. The entries that
// name other lists go to `lists`.
std::vector<Finding> lint_list_file(const std::string& path, const std::string& read_path,
                                    const std::string& list_name, const RunConfig& config,
                                    DirectoryLists& lists) {
  std::vector<Finding> findings;
  check_name(path, list_name, config, "messages to this list are re-addressed", findings);

  DosFile file;
  if (!file.open(read_path, OpenMode::kRead)) {
    // Where no file stands the list is missing, and its messages are
    // re-addressed; a file that stands there but cannot be read ends the run.
    const int error = file.open_error();
    findings.push_back(Finding{
        path, 0, FindingKind::kCannotOpen,
        error == ENOENT || error == ENOTDIR || error == EISDIR
            ? "cannot be opened as a file: messages to this list are re-addressed"
            : "cannot be read: a message to this list ends the run"});
    return findings;
  }

  // A file that is no text gives one finding: its lines would only be noise.
  const ListContent content = scan_list_content(file);
  if (content.binary) {
    findings.push_back(Finding{
        path, 0, FindingKind::kBinary,
        format_text("holds a NUL byte (line %ld): it is not a text file, and a message to this "
                    "list ends the run",
                    content.nul_line)});
    return findings;
  }
  if (!content.has_member) {
    findings.push_back(Finding{path, 0, FindingKind::kEmptyList,
                               "has no member entry: a message to this list gives no copy"});
  }
  // Every change to the list goes through its copy file, beside the file a
  // link leads to: a copy the run cannot create ends the run at the first
  // SUBSCRIBE or UNSUBSCRIBE, and every later message waits behind it.
  if (const RunFailure rewrite = check_list_rewrite(".", path); rewrite.failed()) {
    findings.push_back(Finding{
        path, 0, FindingKind::kCannotRewrite,
        format_text("cannot be rewritten: its list copy file %s cannot be created, so a SUBSCRIBE or "
                    "UNSUBSCRIBE to this list ends the run",
                    list_copy_path(rewrite_target(path)).c_str())});
  }

  // The lines come as the explosion's walk gives them, so that the check sees
  // what the explosion sees, pieces and cuts included.
  ListChecker checker(path, list_name, lists);
  ListWalker walker(file, WalkView::kExplosion);
  while (walker.next()) checker.line(walker.line());
  if (!walker.last_line_ended()) {
    checker.add(walker.line().number, FindingKind::kNoLineEnd, "last line has no line end");
  }
  checker.end_of_file();
  for (Finding& finding : checker.take()) findings.push_back(std::move(finding));
  return findings;
}

// Checks one signature file: its name and its last line.
std::vector<Finding> lint_signature_file(const std::string& path, const std::string& list_name,
                                         const RunConfig& config) {
  std::vector<Finding> findings;
  check_name(path, list_name, config, "it is never appended", findings);

  DosFile file;
  if (!file.open(path, OpenMode::kRead)) {
    // A signature that stands there but cannot be read is left out of the
    // copies, and the run warns about it.
    const int error = file.open_error();
    findings.push_back(Finding{path, 0, FindingKind::kCannotOpen,
                               error == ENOENT || error == ENOTDIR || error == EISDIR
                                   ? "cannot be opened as a file: it is never appended"
                                   : "cannot be read: the copies go out without it"});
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
    case FindingKind::kBlankBeforeAt: return "blank-before-at";
    case FindingKind::kListLoop: return "list-loop";
    case FindingKind::kSameStation: return "same-station";
    case FindingKind::kCaseTwins: return "case-twins";
    case FindingKind::kLeftoverCopy: return "leftover-copy";
    case FindingKind::kBadCounter: return "bad-counter";
    case FindingKind::kNotACall: return "not-a-call";
    case FindingKind::kBbsLimit: return "bbs-limit";
    case FindingKind::kEmptyList: return "empty-list";
    case FindingKind::kBinary: return "binary";
    case FindingKind::kBlankInEntry: return "blank-in-entry";
    case FindingKind::kBadAtField: return "bad-at-field";
    case FindingKind::kNonAscii: return "non-ascii";
    case FindingKind::kCutLine: return "cut-line";
    case FindingKind::kExploderLoop: return "exploder-loop";
    case FindingKind::kCannotRewrite: return "cannot-rewrite";
  }
  return "unknown";
}

namespace {

// A list file of the directory whose text is read from another file: an
// edited copy, checked as if it stood in place.
struct EditedList {
  std::string name;       // the list file's name in the directory
  std::string read_path;  // where its text is read from
};

bool lint_directory_as(const std::string& dir, const EditedList* edited,
                       std::vector<Finding>& findings, std::string& error) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  std::vector<std::string> names;
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) {
    error = format_text("cannot read directory %s: %s", dir.c_str(), ec.message().c_str());
    return false;
  }
  // A new list stands in the directory as soon as it is saved.
  if (edited != nullptr && std::find(names.begin(), names.end(), edited->name) == names.end()) {
    names.push_back(edited->name);
  }
  std::sort(names.begin(), names.end());

  // The directory stands for ddir; the list logs are named as this month's.
  RunConfig config;
  config.ddir = dir;
  config.log_suffix = make_log_suffix();
  DirectoryLists lists;
  std::map<std::string, std::string> shown_names;  // the first file's spelling of each list
  for (const std::string& name : names) {
    if (!ends_with_nocase(name, ".dst")) continue;
    const std::string list_name = name.substr(0, name.size() - 4);
    lists.names.insert(lower(list_name));
    shown_names.emplace(lower(list_name), list_name);
  }

  std::vector<Finding> found = find_case_twins(dir, names);
  for (const std::string& name : names) {
    const std::string path = (fs::path(dir) / name).string();
    std::vector<Finding> of_file;
    if (is_list_or_signature_name(name)) {
      const std::string list_name = name.substr(0, name.size() - 4);
      const std::string read_path =
          edited != nullptr && name == edited->name ? edited->read_path : path;
      of_file = ends_with_nocase(name, ".dst")
                    ? lint_list_file(path, read_path, list_name, config, lists)
                    : lint_signature_file(path, list_name, config);
    } else if (is_list_copy_name(name)) {
      of_file.push_back(leftover_copy(dir, name));
    } else if (name == kCounterFileName) {
      of_file = check_counter_file(path);
    }
    for (Finding& finding : of_file) found.push_back(std::move(finding));
  }
  for (Finding& finding : find_list_loops(lists.references, shown_names)) {
    found.push_back(std::move(finding));
  }
  // By file in byte order of the names (they share the directory), then by line.
  std::stable_sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) {
    return a.file != b.file ? a.file < b.file : a.line < b.line;
  });
  for (Finding& finding : found) findings.push_back(std::move(finding));
  return true;
}

}  // namespace

bool lint_directory(const std::string& dir, std::vector<Finding>& findings, std::string& error) {
  return lint_directory_as(dir, nullptr, findings, error);
}

bool lint_edited_list(const std::string& dir, const std::string& name, const std::string& edited,
                      std::vector<Finding>& findings, std::string& error) {
  const EditedList list{name, edited};
  std::vector<Finding> all;
  if (!lint_directory_as(dir, &list, all, error)) return false;
  const std::string path = (fs::path(dir) / name).string();
  for (Finding& finding : all) {
    if (finding.file == path) findings.push_back(std::move(finding));
  }
  return true;
}

std::string format_finding(const Finding& finding) {
  const std::string place = finding.line == 0
                                ? shown(finding.file)
                                : format_text("%s:%ld", shown(finding.file).c_str(), finding.line);
  return format_text("%s: %s: %s\n", place.c_str(), kind_name(finding.kind),
                     shown(finding.text).c_str());
}

}  // namespace vortash::check
