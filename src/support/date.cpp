#include "support/date.h"

#include <ctime>

#include "support/clock.h"
#include "support/format.h"

namespace vortash {

namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Whether the zone rules have been read from TZ in this run. Process-wide,
// as the rules themselves are: the C library keeps them for the process.
bool& zone_looked_up() {
  static bool looked_up = false;
  return looked_up;
}

// The label of a local time: the C library's abbreviation, or the offset from
// UTC as "+hhmm" or "-hhmm" when it gives none.
std::string zone_text(const std::tm& local) {
  if (local.tm_zone != nullptr && local.tm_zone[0] != '\0') return local.tm_zone;
  const long offset_minutes = local.tm_gmtoff / 60;
  const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  return format_text("%c%02ld%02ld", offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

const char* month_name(int month) { return kMonths[(month % 12 + 12) % 12]; }
const char* weekday_name(int weekday) { return kWeekdays[(weekday % 7 + 7) % 7]; }
int two_digit_year(int tm_year) { return ((tm_year % 100) + 100) % 100; }

}  // namespace

std::string date_text() {
  const std::time_t now = current_time();
  // The zone rules are read once per run rather than once per date text: a
  // run writes a date into every copy, and all of them in one zone.
  if (!zone_looked_up()) {
    tzset();
    zone_looked_up() = true;
  }
  std::tm local{};
  localtime_r(&now, &local);
  return format_text("%s, %02d %s %02d %02d:%02d:%02d %s", weekday_name(local.tm_wday),
                     local.tm_mday, month_name(local.tm_mon), two_digit_year(local.tm_year),
                     local.tm_hour, local.tm_min, local.tm_sec, zone_text(local).c_str());
}

std::string make_log_suffix() {
  const std::time_t now = current_time();
  std::tm utc{};
  gmtime_r(&now, &utc);
  return format_text("%02d.%s", two_digit_year(utc.tm_year), month_name(utc.tm_mon));
}

void reset_zone_name() { zone_looked_up() = false; }

}  // namespace vortash
