#include "support/date.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "support/clock.h"

namespace vortash {
namespace {

std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

// Fixes the clock and TZ for each case, and gives both back afterwards.
class DateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    reset_zone_name();
  }
  void TearDown() override {
    if (saved_tz_) {
      setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    reset_zone_name();
    set_clock({});
  }

  static void at(std::time_t now) {
    set_clock([now] { return now; });
  }
  static void set_tz(const char* tz) {
    if (tz == nullptr) {
      unsetenv("TZ");
    } else {
      setenv("TZ", tz, 1);
    }
  }

  std::optional<std::string> saved_tz_;
};

TEST_F(DateTest, DateTextIsLocalTimeLabelledWithItsOwnZone) {
  const struct {
    const char* tz;
    std::time_t now;
    const char* text;
  } cases[] = {
      {"EST5EDT", utc(1995, 1, 2, 18, 4, 5), "Mon, 02 Jan 95 13:04:05 EST"},
      {"CET-1", utc(1995, 1, 2, 12, 4, 5), "Mon, 02 Jan 95 13:04:05 CET"},
      {"UTC0", utc(1995, 1, 2, 13, 4, 5), "Mon, 02 Jan 95 13:04:05 UTC"},
      {"PST8", utc(2024, 7, 7, 9, 2, 3), "Sun, 07 Jul 24 01:02:03 PST"},
      {"UTC0", utc(1970, 1, 1, 0, 0, 0), "Thu, 01 Jan 70 00:00:00 UTC"},
      {"UTC0", utc(1999, 12, 31, 23, 59, 59), "Fri, 31 Dec 99 23:59:59 UTC"},
      {"UTC0", utc(2000, 1, 1, 9, 8, 7), "Sat, 01 Jan 00 09:08:07 UTC"},
      {"UTC0", utc(2000, 2, 29, 12, 0, 0), "Tue, 29 Feb 00 12:00:00 UTC"},
      // Summer time gets the summer name, winter time the winter name: the
      // label is that of the time shown, never the first letters of TZ.
      {"PST8PDT,M3.2.0,M11.1.0", utc(2024, 7, 7, 9, 2, 3), "Sun, 07 Jul 24 02:02:03 PDT"},
      {"PST8PDT,M3.2.0,M11.1.0", utc(2024, 1, 7, 9, 2, 3), "Sun, 07 Jan 24 01:02:03 PST"},
      {"GMT0BST,M3.5.0/1,M10.5.0", utc(2024, 7, 7, 1, 2, 3), "Sun, 07 Jul 24 02:02:03 BST"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 7, 7, 1, 2, 3), "Sun, 07 Jul 24 03:02:03 CEST"},
      {"<+0530>-5:30", utc(2024, 7, 7, 1, 2, 3), "Sun, 07 Jul 24 06:32:03 +0530"},
      // An empty TZ is UTC to the C library.
      {"", utc(1995, 1, 2, 13, 4, 5), "Mon, 02 Jan 95 13:04:05 UTC"},
      // A TZ the C library cannot read gives UTC without a name: the label is
      // then the offset.
      {"Z", utc(1995, 1, 2, 13, 4, 5), "Mon, 02 Jan 95 13:04:05 +0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    set_tz(c.tz);
    reset_zone_name();
    at(c.now);
    EXPECT_EQ(c.text, date_text());
  }
}

TEST_F(DateTest, WithoutTzTheMachineZoneLabelsItsOwnTime) {
  const std::time_t now = utc(1995, 1, 2, 13, 4, 5);
  at(now);
  set_tz(nullptr);
  const std::string unset = date_text();
  // The hour and the zone name are what the machine's own zone shows for that
  // instant (on a machine kept in UTC: "13:04:05 UTC").
  tzset();
  std::tm local{};
  localtime_r(&now, &local);
  ASSERT_NE(nullptr, local.tm_zone);
  char tail[32];
  std::snprintf(tail, sizeof tail, " %02d:%02d:05 %s", local.tm_hour, local.tm_min, local.tm_zone);
  EXPECT_TRUE(unset.ends_with(tail)) << unset << " should end with" << tail;
}

TEST_F(DateTest, ZoneRulesAreKeptForTheRun) {
  at(utc(1995, 1, 2, 18, 4, 5));
  set_tz("EST5EDT");
  EXPECT_EQ("Mon, 02 Jan 95 13:04:05 EST", date_text());
  set_tz("CET-1");
  // The zone looked up first stays for the run, its rules and names alike.
  EXPECT_EQ("Mon, 02 Jan 95 13:04:05 EST", date_text());
  set_tz(nullptr);
  EXPECT_EQ("Mon, 02 Jan 95 13:04:05 EST", date_text());
  // A run that lasts into summer time labels its later dates as summer time.
  at(utc(1995, 7, 2, 18, 4, 5));
  EXPECT_EQ("Sun, 02 Jul 95 14:04:05 EDT", date_text());
  // The next run looks TZ up again.
  set_tz("CET-1");
  reset_zone_name();
  EXPECT_EQ("Sun, 02 Jul 95 19:04:05 CET", date_text());
}

TEST_F(DateTest, LogSuffixIsTheUtcMonth) {
  const struct {
    std::time_t now;
    const char* suffix;
  } cases[] = {
      {utc(1995, 1, 2, 13, 4, 5), "95.Jan"},
      {utc(2000, 1, 1, 0, 0, 0), "00.Jan"},
      {utc(2000, 2, 15, 0, 0, 0), "00.Feb"},
      {utc(2009, 12, 31, 23, 59, 59), "09.Dec"},
      {utc(2010, 1, 1, 0, 0, 0), "10.Jan"},
  };
  set_tz("CET-1");
  for (const auto& c : cases) {
    at(c.now);
    EXPECT_EQ(c.suffix, make_log_suffix());
  }
}

TEST_F(DateTest, LogSuffixTurnsAtUtcMidnightNotLocalMidnight) {
  // 23:30 on 31 January in New York is already February in UTC.
  set_tz("EST5EDT");
  at(utc(1995, 2, 1, 4, 30, 0));
  EXPECT_EQ("Tue, 31 Jan 95 23:30:00 EST", date_text());
  EXPECT_EQ("95.Feb", make_log_suffix());
  // 00:30 on 1 January in Berlin is still December in UTC.
  set_tz("CET-1");
  reset_zone_name();
  at(utc(1999, 12, 31, 23, 30, 0));
  EXPECT_EQ("Sat, 01 Jan 00 00:30:00 CET", date_text());
  EXPECT_EQ("99.Dec", make_log_suffix());
}

}  // namespace
}  // namespace vortash
