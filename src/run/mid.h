// The MID: the run-wide counter of the last MID assigned and the MID that the
// next output message carries.
#pragma once

#include <cstdint>
#include <string>

#include "run/run_config.h"

namespace vortash {

struct MidState {
  // Number of the last MID assigned; wraps from 65535 to 0.
  std::uint16_t mid_counter = 0;
  // The MID the next output message carries; empty when none is pending.
  std::string mid_text;
};

// The MID of `value`: "R%.4X-%s" with short_hname, such as R002A-N0XBBS.
std::string format_mid(std::uint16_t value, const std::string& short_hname);

// Increments mid_counter (wrapping) and makes mid_text the MID of the new value.
void take_mid(const RunConfig& config, MidState& mids);

}  // namespace vortash
