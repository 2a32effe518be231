// The message loop: walks ifil once, sets up each message record, hands it to
// the header scan and the writers, closes it, and ends the run.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "message/message_context.h"
#include "message/mid.h"
#include "message/outbox.h"
#include "message/run_config.h"
#include "relay/header_scan.h"
#include "support/dos_file.h"
#include "support/outcome.h"

namespace vortash {

// The run files held open from one message to the next.
struct RunFiles {
  DosFile message;          // vortash.tf1
  DosFile recipients;       // vortash.tf3
  DosFile reply_log;        // Reply-To.log, once a message could open it
  OverwrittenFile counter;  // the counter file
  // What the run has named once already: lists without members and
  // signature files it cannot read, by path, and a Reply-To.log that could
  // not be opened.
  std::set<std::string> empty_lists_named;
  std::set<std::string> unreadable_signatures_named;
  bool reply_log_reported = false;
};

// Runs the whole rest of the run over the open ifil and returns its exit
// status. Before the first message it checks the list directory, that ofil
// is not ifil and that no lock file is a file it guards or the run lock,
// takes the run lock, loads the counter, finds where to begin (see
// RunProgress) and warns when the list directory holds no list; on a fatal
// failure after a message began it saves the counter and the progress record
// before it returns. A stop signal ends it between records with status 128 +
// the signal's number.
int message_loop(const RunConfig& config, DosFile& ifil, RunObserver* observer = nullptr);

// Told that a record begins, with the path of its list log, before anything
// of it is logged or sent; a failure ends the run.
using RecordStart = std::function<Outcome(const std::string& log_path)>;

// Per-message set-up for the send line and its subject line (both as read):
// fills `ctx`, creates the work files, decides the kind, tells `started`
// (when given), opens the recipient source and the list log, logs both lines
// and takes the subject tag. Fails with status 2 when a file of the message
// cannot be opened. The work files are taken from `work` when a message
// before left them open.
Outcome begin_message(const RunConfig& config, RunFiles& work, const std::string& send_line,
                      const std::string& subject_line, MessageContext& ctx,
                      const RecordStart* started = nullptr);

// Closes the message's streams, ofil first (the outbox writes out everything
// gathered for it then; fails with status 1 when it cannot), and writes the
// message's Reply-To.log line.
// The work files go back to `work`, open, for the next message.
Outcome end_message(const RunConfig& config, Outbox& outbox, RunFiles& work, MessageContext& ctx,
                    const MessageHeader& header);


// The counter file: its number, 1 when it cannot be opened, 0 when it holds
// none. When it cannot be opened, `open_error` (if given) receives why
// (ENOENT when there is no such file), else 0.
std::uint16_t load_counter(const std::string& path, int* open_error = nullptr);
// Saves `value` in decimal as the counter file; false on failure.
// Written over in place through `counter` while the number does not get
// shorter, else replaced through a temporary file and a rename. With
// `durable`, it is on disk when this returns true.
bool save_counter(OverwrittenFile& counter, const std::string& path, std::uint16_t value, bool durable);

// A lock file that is the file it guards, or the run lock, would be deleted
// as a lock or waited for without end: the text that refuses ofil or ifil
// for it ("Could not use %s as output: it would be its own lock file", "...:
// its lock file %s is the run lock"), or empty when the names are sound.
std::string lock_name_fault(const RunConfig& config);

// The temporary file through which save_counter replaces the counter file.
std::string counter_temporary_path(const std::string& counter_path);

// Saves mid_counter as the counter file, on disk, at the end of a run (or
// when a run ends early). When it cannot, writes "WARNING: ", the open
// failure and "last MID$ used was R%.4X-%s" and returns false; the counter
// file then still holds a number no MID given out passes, since MIDs are
// saved ahead.
bool save_counter_at_end(const RunConfig& config, RunFiles& files, const MidState& mids);

}  // namespace vortash
