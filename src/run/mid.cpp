/*
 * Numbers output messages by advancing the counter before formatting, so with N0XBBS a counter of
 * 41 gives R002A-N0XBBS and 65535 wraps to R0000-N0XBBS.
 */
#include "run/mid.h"

#include "support/format.h"

namespace vortash {

std::string format_mid(std::uint16_t value, const std::string& short_hname) {
  return format_text("R%.4X-%s", static_cast<unsigned>(value), short_hname.c_str());
}

void take_mid(const RunConfig& config, MidState& mids) {
  mids.mid_counter = static_cast<std::uint16_t>(mids.mid_counter + 1U);
  mids.mid_text = format_mid(mids.mid_counter, config.short_hname);
}

}  // namespace vortash
