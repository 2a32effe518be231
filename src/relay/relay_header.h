// The relay header: the multi-line To: header of the one copy that hands a
// whole relay group to the exploder of another BBS.
#pragma once

#include <string_view>

#include "run/message_context.h"

namespace vortash {

// Writes "To: KIVOR@<at_part>" and one item per line of the relay group, read
// from ctx.recipient_source up to the group's closing end marker (or the end of
// the file), to ctx.output_file, ending the header with a line feed.
void write_relay_header(std::string_view at_part, MessageContext& ctx);

}  // namespace vortash
