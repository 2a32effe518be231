// The BBS that a copy's routing line names.
//
// A copy's one routing line names the sender's home BBS: a station that
// answers with SR reaches the sender there, and every BBS the copy reaches
// records that BBS as the sender's home in its white pages, from the first
// routing line of the message. A BBS that forwards a message counts every
// BBS named in the message's routing lines as one the message has passed
// already and forwards it to none of them: it holds the message instead and
// tells its SYSOP of a ping-pong. So a copy to a member on the sender's home
// BBS, or behind it, is held on this BBS until the SYSOP pushes it on. That
// is loud; a routing line that named this BBS instead would go through, but
// every BBS it reached would learn this BBS as the sender's home, the
// sender's own BBS included, and route mail that has nothing to do with the
// list here without a word. A list with the option *ROUTEHERE has every copy
// name this BBS (hname) and pays that cost, for networks where the members
// sit behind the senders' BBSs.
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
// else `sender_home`, whatever BBS the copy goes to.
std::string_view routing_bbs(std::string_view hname, std::string_view sender_home, bool route_here);

}  // namespace vortash
