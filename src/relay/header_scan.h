// The header scan: reads the message lines of one record through its end line,
// logs every line, and writes the message, its header block rewritten, into
// the message work file; then appends the signature, opens ofil and derives
// the sender's home BBS.
#pragma once

#include <string_view>

#include "run/message_context.h"
#include "run/mid.h"
#include "run/run_config.h"
#include "support/dos_file.h"
#include "support/outcome.h"

namespace vortash {

// True iff the line holds a character other than space, tab, CR and LF.
bool is_nonblank_line(std::string_view line);

// The scan loop over the lines of `input` after the subject line, up to and
// including the end line (or the end of the input). For KIND_DIRECT the
// recipient header line and its continuation lines go to parse_recipients.
void scan_message(const RunConfig& config, MidState& mids, MessageContext& ctx, DosFile& input);

// Appends the signature file, when the message has one, to the message work file.
void append_signature(MessageContext& ctx);

// Opens ofil for appending as ctx.output_file; reports and fails with status 1
// when it cannot be opened.
Outcome open_output(const RunConfig& config, MessageContext& ctx);

// Sets ctx.sender_home: from the first Reply-To: line, else the captured From:
// line, else the last R: line, else hname.
void find_sender_home(const RunConfig& config, MessageContext& ctx);

}  // namespace vortash
