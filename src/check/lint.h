// The list check: reads the distribution list files and signature files of a
// directory as the exploder reads them and finds the mistakes that the
// explosion passes over in silence (a relay group without end marker, an
// entry the explosion skips, an option it does not know, a member written
// twice, ...). It only reads; no file is changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run/run_config.h"

namespace vortash::check {

enum class FindingKind {
  kOpenGroup,       // a relay group that no end marker closes
  kStrayEndMarker,  // an end marker outside every relay group
  kSkippedLine,     // a line that looks like an entry but that the explosion skips
  kUnknownOption,   // a line beginning with "*" that is no option the program knows
  kDuplicate,       // a member that stands twice
  kTypePrefix,      // a type prefix of more than one character
  kNoLineEnd,       // a last line without line end
  kUnsafeName,      // a list name that the exploder never composes a path from
  kEmptyAt,         // an entry whose "@" is followed by nothing
  kCannotOpen,      // a file the exploder cannot open as it needs to
};

// The short name of a kind as it appears in reports, such as "open-group".
const char* kind_name(FindingKind kind);

// One finding. `line` counts from 1; 0 stands for the file as a whole.
struct Finding {
  std::string file;
  long line = 0;
  FindingKind kind = FindingKind::kSkippedLine;
  std::string text;
};

// Checks one distribution list file. `list_name` is the file's name without
// its extension; `config` composes the paths that decide whether the name is
// safe. Findings come in line order.
std::vector<Finding> lint_list_file(const std::string& path, const std::string& list_name,
                                    const RunConfig& config);

// Checks one signature file: its name and its last line.
std::vector<Finding> lint_signature_file(const std::string& path, const std::string& list_name,
                                         const RunConfig& config);

// True iff a file of the list directory named `name` is a distribution list
// file or a signature file: its name ends in ".dst" or ".sgn", any case, as
// the exploder finds lists without regard to case.
bool is_list_or_signature_name(std::string_view name);

// Checks every file of `dir` whose name ends in ".dst" or ".sgn" (any case),
// in byte order of the names, with `dir` as the list directory. Returns false,
// with `error` set, when the directory cannot be read.
bool lint_directory(const std::string& dir, std::vector<Finding>& findings, std::string& error);

// "FILE:LINE: kind: text\n", control bytes of the file name and text shown as \xNN.
std::string format_finding(const Finding& finding);

}  // namespace vortash::check
