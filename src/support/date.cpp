#include "support/date.h"

#include <cstdlib>
#include <ctime>

#include "support/clock.h"
#include "support/format.h"

namespace vortash {

namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string& zone_name() {
  static std::string name;
  return name;
}


const char* month_name(int month) { return kMonths[(month % 12 + 12) % 12]; }
const char* weekday_name(int weekday) { return kWeekdays[(weekday % 7 + 7) % 7]; }
int two_digit_year(int tm_year) { return ((tm_year % 100) + 100) % 100; }

}  // namespace

std::string date_text() {
  const std::time_t now = current_time();
  // The zone rules are read with the zone name, once per run rather than once
  // per date text: a run writes a date into every copy.
  const bool look_up_zone = zone_name().empty();
  if (look_up_zone) tzset();
  std::tm local{};
  localtime_r(&now, &local);
  if (look_up_zone) {
    const char* tz = std::getenv("TZ");
    zone_name() = tz == nullptr ? std::string("GMT") : std::string(tz).substr(0, 3);
  }
  return format_text("%s, %02d %s %02d %02d:%02d:%02d %s", weekday_name(local.tm_wday),
                     local.tm_mday, month_name(local.tm_mon), two_digit_year(local.tm_year),
                     local.tm_hour, local.tm_min, local.tm_sec, zone_name().c_str());
}

std::string make_log_suffix() {
  const std::time_t now = current_time();
  std::tm utc{};
  gmtime_r(&now, &utc);
  return format_text("%02d.%s", two_digit_year(utc.tm_year), month_name(utc.tm_mon));
}

void reset_zone_name() { zone_name().clear(); }

}  // namespace vortash
