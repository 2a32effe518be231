// Time stamps: the date text of list logs, Date: headers and list records,
// and the log suffix that names the list logs by month.
#pragma once

#include <string>

namespace vortash {

// Returns the current local time as "Www, DD Mon YY HH:MM:SS ZZZ". The zone
// text is the abbreviation the C library gives for that local time (PST or
// PDT, CET or CEST, UTC), so the time and its label always agree; a zone that
// gives no abbreviation (a TZ the C library cannot read) is labelled with its
// offset from UTC, such as "+0000". The zone rules come from TZ, or from the
// machine's own zone when TZ is unset; they are looked up at the first call and
// kept for the run.
std::string date_text();

// Returns the log suffix of the current time in UTC: "YY.Mon", such as "95.Jan".
std::string make_log_suffix();

// Forgets the zone rules, so the next date_text looks TZ up again. Every run
// calls it once, at its start.
void reset_zone_name();

}  // namespace vortash
