// The relay header: the multi-line To: header of the one copy that hands a
// whole relay group to the exploder of another BBS.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "message/message_context.h"

namespace vortash {

struct RelayHeader {
  std::string text;                  // the whole To: header, its line ends included
  std::vector<std::string> members;  // the addresses it hands on, for the run's observer
};

// Reads the relay group from ctx.recipient_source, from the line after the
// group's entry up to its closing end marker (or the end of the file), and
// composes "To: KIVOR@<at_part>" with one item per group line, two items to a
// continuation line. The sender's own entry is left out of a list message's
// group unless *ISEND came before it.
RelayHeader read_relay_header(std::string_view at_part, MessageContext& ctx);

}  // namespace vortash
