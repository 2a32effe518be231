// The explosion: turns one message into its copies, one per entry of the
// recipient source or one per relay group, after the command dispatch has
// handed any list-service command of a list message to its service. A
// message that was exploded here before (see readdress.h) gets one copy, to
// the SYSOP, and a line in its list log instead.
#pragma once

#include "message/message_context.h"
#include "message/outbox.h"
#include "message/run_config.h"
#include "relay/header_scan.h"
#include "support/outcome.h"

namespace vortash {

// Sets the explosion flags, dispatches a list-service command or gives every
// copy to the outbox. Fails (status 1) when ofil or a list copy file cannot
// be written.
Outcome explode_message(const RunConfig& config, Outbox& outbox, MessageContext& ctx,
                        const MessageHeader& header);

}  // namespace vortash
