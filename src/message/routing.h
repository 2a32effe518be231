// The BBS that a copy's routing line names.
//
// A BBS that forwards a message counts every BBS named in the message's
// routing lines as one the message has passed already, and forwards it to
// none of them: it holds the message instead and tells its SYSOP of a
// ping-pong. A copy's one routing line names the sender's home BBS, so that
// a station that answers with SR reaches the sender there and the BBSs
// downstream learn where the sender lives; a copy that goes to the sender's
// home BBS itself would then never leave this BBS, so its routing line names
// this BBS (hname) instead. A list with the option *ROUTEHERE has every copy
// name this BBS, for networks where the sender's BBS lies on the way to
// other members too.
//
// Part of the vocabulary that every step shares about one run and one
// message: the outbox writes the routing line, the preview judges it.
#pragma once

#include <string_view>

namespace vortash {

// True iff the two BBS addresses name the same BBS: their first parts, up to
// the first ".", are equal without regard to ASCII case (N1XBBS and
// n1xbbs.#NCA.CA.USA.NOAM are one BBS).
bool same_bbs(std::string_view address, std::string_view other);

// The BBS the routing line of a copy names: `hname` when `route_here` is set,
// or when `copy_at` (the member's at-field; for a relay copy, the remote
// exploder's) names the same BBS as `sender_home`; else `sender_home`. A copy
// without an at-field (`has_at` false) stays on this BBS and keeps
// `sender_home` unless `route_here` is set.
std::string_view routing_bbs(std::string_view hname, std::string_view sender_home, bool has_at,
                             std::string_view copy_at, bool route_here);

}  // namespace vortash
