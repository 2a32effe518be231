// Notices to the sender: the confirmation of a list message or of a changed
// subscription, and the address-correction notice of a re-addressed message.
#pragma once

#include "message/message_context.h"
#include "message/outbox.h"
#include "relay/header_scan.h"
#include "support/outcome.h"

namespace vortash {

// Has the outbox write the notice when send_notice is set and sender_has_copy
// is not. Fails (status 1) when ofil cannot be written.
Outcome write_notice(Outbox& outbox, const MessageContext& ctx, const MessageHeader& header);

}  // namespace vortash
