// Distribution list files: finding a list and its signature, the kinds of
// lines, the entry syntax [t/]name[@at], relay groups and the sender's entry.
#pragma once

#include <string>
#include <string_view>

#include "message/entry.h"
#include "message/run_config.h"
#include "support/dos_file.h"

namespace vortash {

// The options the explosion reads: *CONFI, *ISEND, *REPLY, *HREPL and *FREPL
// (first six characters, any case), and *ROUTEHERE (ten characters, any
// case), which has every copy's routing line name this BBS.
enum class ListOption { kNone, kConfi, kIsend, kReply, kHrepl, kFrepl, kRouteHere };
ListOption explosion_option(std::string_view line);

// True iff the line is a comment (first character "#").
inline bool is_comment_line(std::string_view line) { return !line.empty() && line[0] == '#'; }

// True iff the line is a relay group's end marker: "***EOF" or "*** EOF", any case.
bool is_end_marker(std::string_view line);

// True iff `line` is the sender's own entry: it begins with `sender_call`
// (any case) and the character after the call, if any, is no ASCII letter or
// digit, so that N0CALL never claims the entry of N0CALLX.
// REQUIRES: !sender_call.empty().
bool is_sender_entry(std::string_view line, std::string_view sender_call);

// True iff a to_name may be used to compose file names: not empty, no "/",
// "\", ":", control byte or DEL, not beginning with ".", and every path
// composed from it (list file, signature file, list log) at most 255 characters.
bool is_safe_list_name(const RunConfig& config, std::string_view to_name);

// The same for a direct message's to_name, which composes only its list log:
// the character rules, and the list log path at most 255 characters.
bool is_safe_log_name(const RunConfig& config, std::string_view to_name);

// The path to use for a list or signature file: `path` itself when a file of
// that name exists, else the first name in byte order in the same directory
// that is a regular file and equals its file name without regard to ASCII
// case, else `path`. The names of a directory are read once per run.
std::string resolve_name_case(const std::string& path);

// The first name in byte order in the directory of `path` that is a regular
// file and equals its file name without regard to ASCII case, else `path`.
std::string name_in_other_case(const std::string& path);

// Opens the list or signature file at `path` in `mode`, learning whether it
// exists by the open itself: when nothing stands at `path`, the file of the
// same name in another case is tried, and `path` becomes its path. Returns
// false when neither opens; file.open_error() then tells why.
bool open_case_blind(DosFile& file, std::string& path, OpenMode mode);

// Forgets the directory names read so far; a run calls it once at its start.
void forget_directory_names();

// How a list file's lines are told apart; the list walker (list_walker.h)
// applies these rules in order, with those that depend on the message.

// True iff the entry opens a relay group: its name begins with "KIVOR" (any
// case) and it has an at part.
bool opens_relay_group(const Entry& entry);

// The kinds of a line inside a relay group, in the order in which the relay
// header tells them apart; the sender's own entry is left out.
enum class GroupLineKind {
  kComment,      // first character "#": not passed on
  kNestedGroup,  // begins with "KIVOR" (any case): opens a nested group, passed on
  kEndMarker,    // closes the innermost open group
  kNoWord,       // only blanks, tabs, CR, LF and commas: not passed on
  kItem,         // passed on to the remote exploder as one item
};
GroupLineKind group_line_kind(std::string_view line);

// The item a relay group line gives: the line cut after its first word (a
// word ends at a blank, tab, CR, LF or comma); blanks, tabs and commas before
// the word stay. Empty when the line holds no word.
std::string_view relay_item(std::string_view line);

// The options the list services read: "*NOLIST" (7 characters) and
// "*RESTRICT" (9 characters), any case.
enum class ServiceOption { kNone, kNolist, kRestrict };
ServiceOption service_option(std::string_view line);

}  // namespace vortash
