#include "message/mid.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "support/file_identity.h"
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

std::uint16_t load_counter(const std::string& path, int* open_error) {
  DosFile file;
  if (open_error != nullptr) *open_error = 0;
  if (!file.open(path, OpenMode::kRead)) {
    if (open_error != nullptr) *open_error = file.open_error();
    return 1;
  }
  // The number is read as the C library reads an unsigned decimal number:
  // white space and a sign may lead, an overflow saturates, a minus sign
  // negates in unsigned arithmetic; the counter keeps the low 16 bits.
  int c = file.get();
  while (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f') c = file.get();
  const bool negative = c == '-';
  if (c == '+' || c == '-') c = file.get();
  constexpr unsigned long kMax = std::numeric_limits<unsigned long>::max();
  unsigned long value = 0;
  bool digits = false;
  bool overflow = false;
  for (; c >= '0' && c <= '9'; c = file.get()) {
    digits = true;
    const auto digit = static_cast<unsigned long>(c - '0');
    if (overflow || value > (kMax - digit) / 10) {
      overflow = true;
      continue;
    }
    value = value * 10 + digit;
  }
  if (!digits) return 0;
  if (overflow) value = kMax;
  else if (negative) value = 0UL - value;
  return static_cast<std::uint16_t>(value & 0xFFFFU);
}

std::string counter_temporary_path(const std::string& counter_path) { return counter_path + ".tmp"; }

bool CounterFile::save(std::uint16_t value, bool durable) {
  const std::string& path = path_;
  const std::string number = format_text("%u", static_cast<unsigned>(value));
  // Written over the old number in place as long as it is no shorter, which
  // it is but when the counter wraps: the file then holds the old number or
  // the new one at every moment, and no file is replaced. (Replacing a file
  // by renaming makes the file system write it out at once, before every
  // message.)
  if (file_.write(path, number)) return !durable || file_.sync();
  // A shorter number replaces the file whole in one step: a crash never
  // leaves an empty counter, which would restart the MIDs and make the BBS
  // drop new messages as duplicates.
  const std::string temporary = counter_temporary_path(path);
  DosFile file;
  if (!file.open(temporary, OpenMode::kWrite)) return false;
  file.write(number);
  const bool written = (!durable || file.sync()) && file.close();
  if (written && std::rename(temporary.c_str(), path.c_str()) == 0) {
    return !durable || sync_parent_directory(path);
  }
  ::unlink(temporary.c_str());
  return false;
}

bool save_mids_ahead(MidState& mids) {
  if (mids.counter == nullptr) return true;
  const auto ahead = static_cast<std::uint16_t>(mids.mid_counter + mids.block);
  if (!mids.counter->save(ahead, true)) return false;
  mids.saved_to = ahead;
  mids.block = mids.block * 2 > kMidBlockLimit ? kMidBlockLimit : mids.block * 2;
  return true;
}

bool take_mid(const RunConfig& config, MidState& mids) {
  const auto next = static_cast<std::uint16_t>(mids.mid_counter + 1U);
  // The counter file must hold `next` or more before the MID is used.
  if (mids.counter != nullptr && !counter_ahead(mids.saved_to, mids.mid_counter) && !save_mids_ahead(mids)) {
    return false;
  }
  mids.mid_counter = next;
  mids.mid_text = format_mid(mids.mid_counter, config.short_hname);
  return true;
}

}  // namespace vortash
