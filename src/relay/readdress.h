// Re-addressing a message whose addressee has no list, when the address it
// came with leads back to this BBS.
//
// A message to a name without a list is sent on to that name at the BBS of
// its send line. When that BBS is this one (the at-field is empty, or its
// first part is short_hname or the name under which the BBS forwards mail to
// this exploder, which it writes into the at-field on export), the BBS hands
// the copy straight back to the export file if it routes the name to the
// exploder, and every pass makes a new MID and a new notice without end. A copy that this exploder made
// already and that comes back to be re-addressed (its send line carries one
// of this BBS's own MIDs) is in such a loop whatever its at-field says. In
// both cases the one copy goes to the SYSOP of this BBS instead.
#pragma once

#include <string>
#include <string_view>

#include "message/run_config.h"

namespace vortash {

// The mailbox a re-addressed message that leads back here goes to.
inline constexpr std::string_view kLoopMailbox = "SYSOP";

// True iff `to_at` names this BBS: it is empty, or its first part (up to the
// first ".") equals short_hname or forward_name without regard to case.
bool at_field_names_this_bbs(const RunConfig& config, std::string_view to_at);

// True iff a word of the send line is a MID this exploder gives out: a marker
// ("$", "%" or "#") and "R", four hexadecimal digits, "-" and short_hname,
// without regard to case.
bool carries_own_mid(const RunConfig& config, std::string_view send_line);

// True iff re-addressing the message of `send_line` (at-field `to_at`) would
// send it back to this BBS: one of the two tests above holds.
bool readdress_leads_back(const RunConfig& config, std::string_view to_at,
                          std::string_view send_line);

// The list-log line of such a message, after its "# Processed by" line:
// "# NAME@AT leads back to this BBS: re-addressed to SYSOP@short_hname".
std::string leads_back_log_line(const RunConfig& config, std::string_view to_name,
                                std::string_view to_at);

}  // namespace vortash
