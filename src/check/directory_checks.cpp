#include "check/directory_checks.h"

#include <filesystem>
#include <map>

#include "support/dos_file.h"
#include "support/format.h"
#include "support/text.h"

namespace vortash::check {

namespace {

std::string path_in(const std::string& dir, const std::string& name) {
  return (std::filesystem::path(dir) / name).string();
}

bool ends_with_nocase(std::string_view text, std::string_view ending) {
  // The size test comes first because the subtraction would wrap around for a text shorter than
  // the ending.
  return text.size() >= ending.size() &&
         equals_nocase(text.substr(text.size() - ending.size()), ending);
}

}  // namespace

std::vector<Finding> find_case_twins(const std::string& dir,
                                     const std::vector<std::string>& names) {
  std::vector<Finding> findings;
  std::map<std::string, std::string> first_of;  // the lower-cased name and its first file
  for (const std::string& name : names) {
    if (!is_list_or_signature_name(name)) continue;
    std::string key = name;
    for (char& c : key) c = ascii_lower(c);
    // emplace keeps an existing entry, so NEWS.DST, News.dst and news.dst give two findings, both
    // naming NEWS.DST. The key includes the ending: news.dst and news.sgn are no twins.
    const auto [first, inserted] = first_of.emplace(key, name);
    if (inserted) continue;
    findings.push_back(
        Finding{path_in(dir, name), 0, FindingKind::kCaseTwins,
                format_text("%s and %s differ only in case: which one the exploder uses depends "
                            "on how a station writes the list's name",
                            first->second.c_str(), name.c_str())});
  }
  return findings;
}

bool is_list_copy_name(std::string_view name) { return ends_with_nocase(name, ".ds$"); }

Finding leftover_copy(const std::string& dir, const std::string& name) {
  // Takes off the four characters of ".ds$", so news.ds$ names list news; the name must have
  // passed is_list_copy_name.
  const std::string list = name.substr(0, name.size() - 4);
  return Finding{path_in(dir, name), 0, FindingKind::kLeftoverCopy,
                 format_text("a copy left by a rewrite of list %s that did not finish: compare "
                             "it with the list file, keep what is right and delete the copy "
                             "(the next rewrite overwrites it)",
                             list.c_str())};
}

std::vector<Finding> check_counter_file(const std::string& path) {
  DosFile file;
  if (!file.open(path, OpenMode::kRead)) {
    return {Finding{path, 0, FindingKind::kBadCounter,
                    "cannot be read as a file: the exploder ends every run before its first "
                    "message"}};
  }
  // The exploder reads the number as the C library reads an unsigned number.
  int c = file.get();
  while (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f') c = file.get();
  if (c == '+' || c == '-') c = file.get();
  // One digit is enough, whatever follows: "  +17" and "12abc" pass, while an empty file, a lone
  // "-" and "+-5" do not.
  if (c >= '0' && c <= '9') return {};
  return {Finding{path, 0, FindingKind::kBadCounter,
                  "holds no number: the MIDs start again at R0001, and the BBS refuses those "
                  "messages as duplicates of old ones"}};
}

}  // namespace vortash::check
