// The preview: what a run of the exploder would make of an export file, found
// by running the real exploder on a private copy of the BBS directory.
//
// When an earlier run stopped in the export file (see the progress record),
// the preview begins where the next run would, from the counter it would
// use, and shows that it does.
//
// The export file is only read, and of the list directory only the files the
// exploder reads (list files, signature files, the counter file) are copied,
// into a fresh temporary directory that is removed afterwards. Each message
// record is run there by itself, in order, so that every output record can be
// put down to the message that made it; the list files and the counter file
// of the copy carry over from one message to the next as in one run. Nothing
// outside the temporary directory is written.
//
// What the private runs cannot meet, because they work on copies, is judged
// on the real files before they start: the checks of the exploder's start-up
// (the list directory, ofil against the export file, the counter file), and
// for each message the files it opens (work files, its list log, ofil, and a
// list file it cannot read, which is never copied). Where the real run would
// end, the preview ends with the exploder's text and status, naming every
// problem it found there, not only the first.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vortash::check {

struct PreviewRequest {
  std::string export_file;
  // The exploder's own arguments (options and hname, as vortash takes them),
  // without the program's path. Any -r value is read and passed over: the
  // export file above is the input.
  std::vector<std::string> vortash_args;
  // Where the exploder's texts go once the preview has captured them
  // (nullptr: the standard error stream).
  std::FILE* report_stream = nullptr;
};

// What a copy's routing line means to the BBS that forwards it, which sends
// a message to no BBS its routing lines name.
struct CopyRouting {
  std::string bbs;  // the BBS the routing line names, as written
  // The copy leaves this BBS (it has an at-field) and its routing line names
  // another BBS: the BBS holds the copy if its way passes that BBS, which the
  // preview cannot know.
  bool names_other_bbs = false;
  // The copy goes to the very BBS its routing line names: the BBS holds it.
  bool held = false;
  // The copy leaves this BBS with a routing line that names this BBS for a
  // sender whose home is another BBS (*ROUTEHERE): every BBS it reaches
  // records this BBS as the sender's home in its white pages.
  bool teaches_wrong_home = false;
};

// How the BBS at `hname` meets a copy to `recipient` (name[@at], or
// KIVOR@at for a relay copy) whose routing line names `routing_bbs`, for a
// sender whose home BBS is `sender_home`.
CopyRouting copy_routing(std::string_view hname, std::string_view recipient, std::string_view routing_bbs,
                         std::string_view sender_home);

struct RelayCopy {
  std::string to;  // KIVOR@BBS3
  long members = 0;
  std::vector<std::string> carries;  // the members' addresses its To: header hands on
  CopyRouting routing;
};

// The kind the message loop gives a message, or kSkipped for a record it
// does not process (no addressee or sender, or a send line that ends the file).
enum class PreviewKind { kList, kDirect, kReaddressed, kSkipped };

// "list", "direct", "re-addressed" or "skipped".
const char* kind_name(PreviewKind kind);

struct MessagePreview {
  long number = 0;          // counts the message records of the export file from 1
  PreviewKind kind = PreviewKind::kList;
  std::string skip_reason;  // for kSkipped
  std::string send_line;    // as read, without its line feed
  std::string list;         // the list the message is logged under: to_name, or RESEND
  std::string to_name;
  std::string to_at;
  std::string sender;
  std::string subject;      // the subject line as read, without its line feed
  long copies = 0;
  std::vector<std::string> copies_to;  // each copy's recipient, in output order
  std::vector<CopyRouting> copies_routing;  // each copy's routing, in the same order
  std::vector<RelayCopy> relay_copies;
  long held = 0;            // copies and relay copies the BBS holds (CopyRouting::held)
  long notices = 0;
  long service_replies = 0;
  long sysop_forwards = 0;
  long other = 0;           // output records of no known shape
  std::vector<std::string> notes;  // what the exploder wrote to its error stream
  int status = 0;           // the exploder's exit status for this message
  // A re-addressed message whose address leads back to this BBS: its copy
  // goes to the SYSOP instead.
  bool leads_back = false;
  // A list or direct message that came back after its explosion here: its
  // one copy goes to the SYSOP instead.
  bool exploded_before = false;
};

// Where an earlier run stopped in the export file, when the progress record
// beside the counter file holds a point for it: the next run goes on there,
// and sends nothing of the records before it again.
struct PendingResume {
  long record = 1;          // the first record the next run does
  long long offset = 0;     // where it begins in the export file
  bool redone = false;      // the earlier run began it: it is done again, with the same MIDs
};

struct PreviewResult {
  std::optional<PendingResume> resume;
  std::vector<MessagePreview> messages;
  // 0 when every message ran to its end; otherwise the exit status of the
  // run that failed, and the preview stopped after that message (or before
  // the first, when the checks of start-up failed).
  int run_status = 0;
  // What the exploder would write when its start-up checks end the run:
  // every problem found, not only the first, at which the run stops.
  std::vector<std::string> start_notes;
  // What the run would say at its start and go on: arguments it passes over,
  // a list directory without lists, a Reply-To.log it cannot open.
  std::vector<std::string> warnings;
};

// Runs the preview. Returns false, with `error` set, when it cannot start:
// the arguments are not ones vortash starts with (its banner and usage text
// have then gone to request.report_stream), VTX chooses server mode, or a
// file cannot be copied. A real run that would fail is no such case (a list
// file it cannot read included): the result then holds its text and status.
// REQUIRES: no other thread uses the current directory or the environment.
bool run_preview(const PreviewRequest& request, PreviewResult& result, std::string& error);

// The result as text: two lines per message, then the totals. With
// `members`, a line for each copy's recipient and each relay copy's members,
// with the BBS its routing line names where that is another BBS.
std::string preview_text(const PreviewResult& result, bool members);

// The result as one JSON object; with `members`, each message also gives
// "copies_to" and "copies_routing" and each relay copy "carries" and "routing".
std::string preview_json(const PreviewResult& result, bool members);

}  // namespace vortash::check
