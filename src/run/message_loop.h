// The message loop: walks ifil once, sets up each message record, hands it to
// the header scan and the writers, closes it, and ends the run.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "run/message_context.h"
#include "relay/header_scan.h"
#include "run/mid.h"
#include "run/outbox.h"
#include "run/run_config.h"
#include "support/dos_file.h"
#include "support/outcome.h"

namespace vortash {

// The run files held open from one message to the next.
struct RunFiles {
  DosFile message;          // vortash.tf1
  DosFile recipients;       // vortash.tf3
  DosFile reply_log;        // Reply-To.log, once a message could open it
  OverwrittenFile counter;  // the counter file
  // What the run has named once already: lists without members, by path,
  // and a Reply-To.log that could not be opened.
  std::set<std::string> empty_lists_named;
  bool reply_log_reported = false;
};

// Runs the whole rest of the run over the open ifil and returns its exit
// status. Before the first message it checks the list directory and that
// ofil is not ifil, takes the run lock and loads the counter, and warns
// when the list directory holds no list; on a fatal failure after a message
// began it saves the counter before it returns.
int message_loop(const RunConfig& config, DosFile& ifil, RunObserver* observer = nullptr);

// Per-message set-up for the send line and its subject line (both as read),
// after the loop has saved the counter: fills `ctx`, creates the work files, decides the kind,
// opens the recipient source and the list log, logs both lines and takes the
// subject tag. Fails with status 2 when a file of the message cannot be opened.
// The work files are taken from `work` when a message before left them open.
Outcome begin_message(const RunConfig& config, RunFiles& work, const std::string& send_line,
                      const std::string& subject_line, MessageContext& ctx);

// Closes the message's streams, ofil first (the outbox writes out everything
// gathered for it then; fails with status 1 when it cannot), and writes the
// message's Reply-To.log line.
// The work files go back to `work`, open, for the next message.
Outcome end_message(const RunConfig& config, Outbox& outbox, RunFiles& work, MessageContext& ctx,
                    const MessageHeader& header);

// End of run: closes ifil, deletes the work files (and ifil when delete_ifil is
// on) and saves the counter. Returns the exit status of the run.
int finish_run(const RunConfig& config, RunFiles& files, const MidState& mids, DosFile& ifil);

// The counter file: its number, 1 when it cannot be opened, 0 when it holds
// none. When it cannot be opened, `open_error` (if given) receives why
// (ENOENT when there is no such file), else 0.
std::uint16_t load_counter(const std::string& path, int* open_error = nullptr);
// Saves `value` in decimal as the counter file; false on failure.
// Written over in place through `counter` while the number does not get
// shorter, else replaced through a temporary file and a rename.
bool save_counter(OverwrittenFile& counter, const std::string& path, std::uint16_t value);

}  // namespace vortash
