// The explosion: turns one message into its copies in ofil, one per entry of
// the recipient source or one per relay group, after the command dispatch has
// handed any list-service command of a list message to its service.
#pragma once

#include "run/message_context.h"
#include "run/mid.h"
#include "run/run_config.h"
#include "support/outcome.h"

namespace vortash {

// Sets the explosion flags, dispatches a list-service command or writes every
// copy. Fails (status 1) when ofil or a list copy file cannot be written.
Outcome explode_message(const RunConfig& config, MidState& mids, MessageContext& ctx);

}  // namespace vortash
