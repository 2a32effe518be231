/*
 * Picks the BBS that a copy's routing line names, comparing addresses by their first part alone.
 */
#include "message/routing.h"

#include "support/text.h"

namespace vortash {

namespace {

// Without a dot, find gives npos and substr keeps the whole address.
std::string_view first_part(std::string_view address) { return address.substr(0, address.find('.')); }

}  // namespace

bool same_bbs(std::string_view address, std::string_view other) {
  return equals_nocase(first_part(address), first_part(other));
}

std::string_view routing_bbs(std::string_view hname, std::string_view sender_home, bool has_at,
                             std::string_view copy_at, bool route_here) {
  if (route_here || (has_at && same_bbs(copy_at, sender_home))) return hname;
  return sender_home;
}

}  // namespace vortash
