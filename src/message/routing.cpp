/*
 * Compares and picks BBS addresses as views, so the caller's strings must outlive the result.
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

std::string_view routing_bbs(std::string_view hname, std::string_view sender_home, bool route_here) {
  return route_here ? hname : sender_home;
}

}  // namespace vortash
