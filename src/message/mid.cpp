/*
 * Makes, recognises and hands out MIDs; with saving set up, take_mid moves the counter on only
 * once the saved number covers the next value, and save_mids_ahead pushes that number forward when
 * it does not.
 */
#include "message/mid.h"

#include <algorithm>

#include "support/format.h"
#include "support/text.h"

namespace vortash {

std::string format_mid(std::uint16_t value, const std::string& short_hname) {
  return format_text("R%.4X-%s", static_cast<unsigned>(value), short_hname.c_str());
}

bool is_mid_of(std::string_view word, std::string_view short_hname) {
  constexpr std::size_t kDigits = 4;
  if (word.size() != 1 + kDigits + 1 + short_hname.size()) return false;
  if (ascii_upper(word[0]) != 'R' || word[1 + kDigits] != '-') return false;
  const std::string_view digits = word.substr(1, kDigits);
  const auto is_hex_digit = [](char c) {
    return is_ascii_digit(c) || (ascii_upper(c) >= 'A' && ascii_upper(c) <= 'F');
  };
  return std::all_of(digits.begin(), digits.end(), is_hex_digit) &&
         equals_nocase(word.substr(2 + kDigits), short_hname);
}

bool counter_ahead(std::uint16_t value, std::uint16_t from) {
  // Unsigned 16-bit subtraction carries the comparison over the wrap: value 5 seen from 65530 is
  // 11 ahead, while equal numbers give 0 and are not ahead.
  const auto distance = static_cast<std::uint16_t>(value - from);
  return distance != 0 && distance < 0x8000U;
}

bool save_mids_ahead(MidState& mids) {
  if (!mids.save_ahead) return true;
  const auto ahead = static_cast<std::uint16_t>(mids.mid_counter + mids.block);
  if (!mids.save_ahead(ahead)) return false;
  mids.saved_to = ahead;
  // Grows only after a successful save: from counter 100 the first save is 356, and once 356 is
  // used the next is 868.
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
