// The message loop: walks ifil once, sets up each message record, hands it to
// the header scan and the writers, closes it, and ends the run.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "message/message_context.h"
#include "message/mid.h"
#include "message/outbox.h"
#include "message/run_config.h"
#include "relay/header_scan.h"
#include "run/journal.h"
#include "support/dos_file.h"
#include "support/file_identity.h"
#include "support/outcome.h"

namespace vortash {

// A list log held open from one message to the next, and the file as it
// stood when it was opened (its size then).
struct HeldLog {
  DosFile file;
  FileIdentity opened;
};

// At most this many list logs are held open at a time.
inline constexpr std::size_t kHeldLogLimit = 64;

// The run files held open from one message to the next.
struct RunFiles {
  DosFile message;          // vortash.tf1
  DosFile recipients;       // vortash.tf3
  DosFile reply_log;        // Reply-To.log, once a message could open it
  std::map<std::string, HeldLog> logs;  // list logs, by path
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
// takes the run lock, has the journal find where to begin (see Journal) and
// warns when the list directory holds no list; on a fatal failure after a
// message began the journal leaves the progress record and the counter as
// the next run needs them. A stop signal ends it between records with status 128 +
// the signal's number.
int message_loop(const RunConfig& config, DosFile& ifil, RunObserver* observer = nullptr);

// Per-message set-up for the send line: fills `ctx`, creates the work files,
// decides the kind and opens the recipient source. Fails with status 2 when
// a file of the message cannot be opened. The work files are taken from
// `work` when a message before left them open.
Outcome set_up_message(const RunConfig& config, RunFiles& work, const std::string& send_line,
                       MessageContext& ctx);

// The path of the list log of a message set up.
std::string message_log_path(const RunConfig& config, const MessageContext& ctx);

// Opens the list log of a message set up (or takes it from `work`, where a
// message before left it open), logs the send line and `subject_line` (as
// read) and takes the subject tag. Fails with status 2 when the log cannot
// be opened.
Outcome open_message_log(const RunConfig& config, RunFiles& work, const std::string& subject_line,
                         MessageContext& ctx);

// set_up_message and open_message_log in one.
Outcome begin_message(const RunConfig& config, RunFiles& work, const std::string& send_line,
                      const std::string& subject_line, MessageContext& ctx);

// Ends the message's streams: the outbox writes out everything gathered for
// it (fails with status 1 when it cannot; ofil stays open for the block),
// and the message's Reply-To.log line is written. The work files and the list
// log go back to `work`, open, for the next message.
Outcome end_message(const RunConfig& config, Outbox& outbox, RunFiles& work, MessageContext& ctx,
                    const MessageHeader& header);


// A lock file that is the file it guards, or the run lock, would be deleted
// as a lock or waited for without end: the text that refuses ofil or ifil
// for it ("Could not use %s as output: it would be its own lock file", "...:
// its lock file %s is the run lock"), or empty when the names are sound.
std::string lock_name_fault(const RunConfig& config);

}  // namespace vortash
