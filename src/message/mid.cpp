#include "message/mid.h"

#include "support/format.h"

namespace vortash {

std::string format_mid(std::uint16_t value, const std::string& short_hname) {
  return format_text("R%.4X-%s", static_cast<unsigned>(value), short_hname.c_str());
}

bool counter_ahead(std::uint16_t value, std::uint16_t from) {
  const auto distance = static_cast<std::uint16_t>(value - from);
  return distance != 0 && distance < 0x8000U;
}

bool save_mids_ahead(MidState& mids) {
  if (!mids.save_ahead) return true;
  const auto ahead = static_cast<std::uint16_t>(mids.mid_counter + mids.block);
  if (!mids.save_ahead(ahead)) return false;
  mids.saved_to = ahead;
  mids.block = mids.block * 2 > kMidBlockLimit ? kMidBlockLimit : mids.block * 2;
  return true;
}

bool take_mid(const RunConfig& config, MidState& mids) {
  const auto next = static_cast<std::uint16_t>(mids.mid_counter + 1U);
  // The counter file must hold `next` or more before the MID is used.
  if (mids.save_ahead && !counter_ahead(mids.saved_to, mids.mid_counter) && !save_mids_ahead(mids)) {
    return false;
  }
  mids.mid_counter = next;
  mids.mid_text = format_mid(mids.mid_counter, config.short_hname);
  return true;
}

}  // namespace vortash
