// Notices to the sender: the confirmation of a list message or of a changed
// subscription, and the address-correction notice of a re-addressed message.
#pragma once

#include "run/message_context.h"
#include "run/mid.h"
#include "run/run_config.h"
#include "support/outcome.h"

namespace vortash {

// Writes the notice when send_notice is set and sender_has_copy is not, with
// a new MID. Fails (status 1) when ofil cannot be written.
Outcome write_notice(const RunConfig& config, MidState& mids, MessageContext& ctx);

}  // namespace vortash
