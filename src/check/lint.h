// The list check: reads the distribution list files, signature files and the
// counter file of a directory as the exploder reads them and finds the
// mistakes that the explosion passes over in silence (a relay group without
// end marker, an entry the explosion skips, a line that a piece boundary cuts
// into parts read as lines of their own, an option it does not know, a member
// written twice, a list that hands its copies back to itself or may through
// another BBS's exploder, an entry the BBS refuses on import, ...). It only
// reads; no file is changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "message/run_config.h"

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
  kBlankBeforeAt,   // a blank between an entry's name and its "@": the at part is lost
  kListLoop,        // an entry that hands each copy to a list that leads back to its own
  kSameStation,     // one call under two addresses
  kCaseTwins,       // two files whose names differ only in case
  kLeftoverCopy,    // a list copy file left by a rewrite that did not finish
  kBadCounter,      // a counter file that holds no number or cannot be read
  kNotACall,        // a local entry that is no call, no list and not ALL or SYSOP
  kBbsLimit,        // an entry with a field longer than the BBS takes on import
  kEmptyList,       // a list file without a single member entry
  kBinary,          // a list file holding a NUL byte: no text
  kBlankInEntry,    // a blank inside an entry: the rest of the address is taken for free text
  kBadAtField,      // an at-field with a character no address has, or an empty part
  kNonAscii,        // an entry holding a byte that is not ASCII
  kCutLine,         // a line the explosion reads in parts, otherwise than an editor shows it
  kExploderLoop,    // an entry that names the list's own name at another BBS, whose list may name it back
  kCannotRewrite,   // a list whose copy file cannot be created: a SUBSCRIBE or UNSUBSCRIBE ends the run
};

// The short name of a kind as it appears in reports, such as "open-group".
const char* kind_name(FindingKind kind);

// One finding. `line` counts from 1; 0 stands for the file as a whole.
// Findings come grouped by file, files in byte order of their names, and each
// file's findings in line order.
struct Finding {
  std::string file;
  long line = 0;
  FindingKind kind = FindingKind::kSkippedLine;
  std::string text;
};

// True iff a file of the list directory named `name` is a distribution list
// file or a signature file: its name ends in ".dst" or ".sgn", any case, as
// the exploder finds lists without regard to case.
bool is_list_or_signature_name(std::string_view name);

// Checks `dir` as the list directory: every file whose name ends in ".dst" or
// ".sgn" (any case) by itself, the lists together (loops between them, names
// that differ only in case), list copy files (".ds$", any case) and the counter
// file KivorBID.nr. Returns false, with `error` set, when the directory cannot
// be read.
bool lint_directory(const std::string& dir, std::vector<Finding>& findings, std::string& error);

// Checks the list file `name` (such as NET.dst) of `dir` as lint_directory
// would if it held the text of the file `edited`, and gives the findings
// about that list alone: its own lines, and the loops it takes part in.
// Returns false, with `error` set, when the directory cannot be read.
bool lint_edited_list(const std::string& dir, const std::string& name, const std::string& edited,
                      std::vector<Finding>& findings, std::string& error);

// "FILE:LINE: kind: text\n", or "FILE: kind: text\n" for the file as a whole;
// control bytes of the file name and text shown as \xNN.
std::string format_finding(const Finding& finding);

}  // namespace vortash::check
