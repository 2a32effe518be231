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
//
// The same holds for a list or direct message that this exploder has
// exploded already and that another exploder, or the BBS's routing, hands
// back: two exploders whose lists name each other would send it round
// without end, each pass with a new MID and a fresh routing line that no BID
// check of the BBS stops. Such a message carries the trace that every copy
// made here carries: a Resent-Sender: line naming the list at hname (KIVOR for
// a direct message), or, for a direct message, one of this BBS's own MIDs on
// its send line or in its Message-ID: line, a relay copy made here that the
// BBS hands back as it was. A MID of this BBS in an X-Message-ID: line only
// tells that the message passed here before on its way, through another list
// (a list of lists) or another exploder that serves members of its own here;
// such a message is exploded. Every loop still meets the trace of the same
// list within a pass.
#pragma once

#include <string>
#include <string_view>

#include "message/message_context.h"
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

// True iff `header_line`, a line of the header block of a message to
// `list_name` (KIND_LIST or KIND_DIRECT), is a trace of this exploder: a
// "Resent-Sender:" line whose address is list_name@hname, or, for
// KIND_DIRECT, a "Message-ID:" line naming one of this BBS's MIDs. All
// without regard to case.
bool is_own_trace(const RunConfig& config, MessageKind kind, std::string_view list_name,
                  std::string_view header_line);

// The list-log line of a message that was exploded here before, after its
// end line: "# Exploded here before for LIST: sent to SYSOP@short_hname instead".
std::string exploded_before_log_line(const RunConfig& config, std::string_view list_name);

}  // namespace vortash
