#include "run/fbb_conf.h"

#include <cstddef>
#include <string_view>

#include "support/dos_file.h"
#include "support/file_identity.h"
#include "support/format.h"
#include "support/text.h"

namespace vortash {

namespace {

// The longest hname, directory or ofil that fbb.conf may give, as in INIT.SRV.
constexpr std::size_t kValueLimit = 65;
// Lines are read in pieces of this many characters; a longer line is read to
// its end, but only this much of it is kept, which is far more than any value
// that is taken.
constexpr std::size_t kPieceLimit = 255;

std::string_view trim_blanks(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// Reads one line without its line feed, of which at most kPieceLimit
// characters are kept; `overlong` tells that more were dropped. Returns false
// at the end of the file.
bool read_line(DosFile& file, std::string& line, bool& overlong) {
  if (!file.read_piece(line, kPieceLimit)) return false;
  overlong = false;
  std::string rest;
  bool ended = !line.empty() && line.back() == '\n';
  while (!ended && file.read_piece(rest, kPieceLimit)) {
    ended = rest.back() == '\n';
    // Only a line feed beyond the kept text leaves the line whole.
    if (rest != "\n") overlong = true;
  }
  if (ended && line.back() == '\n') line.pop_back();
  return true;
}

// The value of `key` in the fbb.conf at `path`, its last line counting, or
// `fallback` when the file gives none or cannot be opened.
std::string fbb_conf_value(const std::string& path, std::string_view key, std::string fallback) {
  DosFile file;
  if (!file.open(path, OpenMode::kRead)) return fallback;
  std::string line;
  bool overlong = false;
  while (read_line(file, line, overlong)) {
    const std::string_view text = trim_blanks(std::string_view(line).substr(0, line.find('\0')));
    if (text.empty() || text.front() == '#') continue;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    if (!equals_nocase(trim_blanks(text.substr(0, equals)), key)) continue;
    const std::string_view value = trim_blanks(text.substr(equals + 1));
    if (!overlong && !value.empty()) fallback = std::string(value);
  }
  return fallback;
}

// The letter of a forward-file line, in upper case: its first character when
// a blank or tab follows it ("A N0XBBS", "C /path"), else NUL.
char line_letter(std::string_view text) {
  if (text.size() < 3 || (text[1] != ' ' && text[1] != '\t')) return '\0';
  return ascii_upper(text.front());
}

// The one word after the letter of such a line; empty when there are more.
std::string_view single_word(std::string_view text) {
  const std::string_view word = trim_blanks(text.substr(2));
  if (word.find_first_of(" \t") != std::string_view::npos) return {};
  return word;
}

}  // namespace

std::string fbb_forward_name(const std::string& conf_path, const std::string& export_file) {
  const FileIdentity exported = identity_of(export_file);
  if (!exported.exists) return {};
  std::string forward_file = fbb_conf_value(conf_path, "config", kDefaultFbbConfig);
  if (forward_file.back() != '/') forward_file += '/';
  forward_file += "forward.sys";
  DosFile file;
  if (!file.open(forward_file, OpenMode::kRead)) return {};
  std::string line;
  bool overlong = false;
  std::string block;
  while (read_line(file, line, overlong)) {
    const std::string_view text = trim_blanks(std::string_view(line).substr(0, line.find('\0')));
    if (overlong || text.empty() || text.front() == '#') continue;
    // A block begins at its A line and ends at the dashed line after it.
    if (line_letter(text) == 'A' || text.front() == '-') {
      block = text.front() == '-' ? std::string() : std::string(single_word(text));
      continue;
    }
    // A connect line of one word that is a path writes the block's mail to
    // that file; the BBS lower-cases the path before it writes there.
    if (line_letter(text) != 'C' || block.empty()) continue;
    const std::string_view target = single_word(text);
    if (target.empty() || target.front() != '/') continue;
    std::string lowered(target);
    for (char& c : lowered) c = ascii_lower(c);
    if (identity_of(lowered).same_file(exported)) return block;
  }
  return {};
}

std::string fbb_conf_path(const char* fbbconf) {
  if (fbbconf != nullptr && *fbbconf != '\0') return fbbconf;
  return kDefaultFbbConf;
}

std::optional<Outcome> read_fbb_conf(const std::string& path, std::string& hname,
                                     std::string& directory, std::string& ofil) {
  DosFile file;
  if (!file.open(path, OpenMode::kRead)) return std::nullopt;

  struct Setting {
    std::string value;
    bool fits = true;
  };
  Setting callsign;
  Setting data{kDefaultFbbData};
  Setting import{kDefaultFbbImport};
  std::string line;
  bool overlong = false;
  while (read_line(file, line, overlong)) {
    // A NUL byte ends the text of the line, as the end mark of a text would.
    std::string_view text = trim_blanks(std::string_view(line).substr(0, line.find('\0')));
    if (text.empty() || text.front() == '#') continue;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trim_blanks(text.substr(0, equals));
    Setting* target = equals_nocase(key, "callsign") ? &callsign
                      : equals_nocase(key, "data")   ? &data
                      : equals_nocase(key, "import") ? &import
                                                     : nullptr;
    if (target == nullptr) continue;
    target->value = std::string(trim_blanks(text.substr(equals + 1)));
    target->fits = !overlong && target->value.size() <= kValueLimit;
  }
  // A value that is too long is refused, never cut: a cut directory or ofil
  // would send the run's output somewhere else.
  for (const Setting* setting : {&callsign, &data, &import}) {
    if (setting->value.empty() || !setting->fits) {
      report(format_text("Could not read hname, directory and ofil from %s\n\n", path.c_str()));
      return Outcome::end_run(1);
    }
  }
  hname = callsign.value;
  directory = data.value;
  if (directory.back() != '/') directory += '/';
  ofil = import.value;
  return Outcome::proceed();
}

}  // namespace vortash
