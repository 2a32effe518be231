// The header scan: reads the message lines of one record through its end line,
// logs every line, and writes the message, its header block rewritten, into
// the message work file; what it learns of the message's own headers comes
// back as a MessageHeader. Then appends the signature and derives the
// sender's home BBS.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "message/message_context.h"
#include "message/run_config.h"
#include "support/dos_file.h"
#include "support/outcome.h"

namespace vortash {

// True iff the line holds a character other than space, tab, CR and LF.
bool is_nonblank_line(std::string_view line);

// What the header scan learned of one message.
struct MessageHeader {
  // Which headers the message carried (To: and Resent-To: lines of a direct
  // message's body count as well).
  bool from_seen = false;
  bool reply_to_seen = false;
  bool subject_seen = false;
  bool to_seen = false;
  // KIND_DIRECT only: the recipient header line was found.
  bool recipients_found = false;
  std::string sender_line;  // the first Reply-To: line, or the From: line taken; up to 512 characters
  std::string last_r_line;  // the first 80 characters of the last R: line of the header block
  std::string sender_home;  // set by find_sender_home
  // The MID that the recipient header line of a direct message carried (an
  // empty one when it carried none); nothing when there was no such line.
  std::optional<std::string> carried_mid;
  // The message was exploded here before and came back (see readdress.h):
  // its one copy goes to the SYSOP, and a MID it carried is not taken.
  bool exploded_here = false;
};

// The scan loop over the lines of `input` after the subject line, up to and
// including the end line (or the end of the input). For KIND_DIRECT the
// recipient header line and its continuation lines go to parse_recipients.
MessageHeader scan_message(const RunConfig& config, MessageContext& ctx, DosFile& input);

// Appends the signature file, when the message has one, to the message work file.
void append_signature(MessageContext& ctx);

// Sets header.sender_home: from the first Reply-To: line, else the captured
// From: line, else the last R: line, else hname.
void find_sender_home(const RunConfig& config, MessageHeader& header);

}  // namespace vortash
