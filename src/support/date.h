// Time stamps: the date text of list logs, Date: headers and list records,
// and the log suffix that names the list logs by month.
#pragma once

#include <string>

namespace vortash {

// Returns the current local time as "Www, DD Mon YY HH:MM:SS ZZZ". The zone
// name is the first 3 characters of TZ ("GMT" when TZ is unset), looked up at
// the first call and kept for the run, together with the zone rules the local
// time is taken in; an empty TZ leaves the name empty, and both are looked up
// again at the next call.
std::string date_text();

// Returns the log suffix of the current time in UTC: "YY.Mon", such as "95.Jan".
std::string make_log_suffix();

// Forgets the zone name and the zone rules, so the next date_text looks TZ up
// again. A run calls it once at its start; nothing else does.
void reset_zone_name();

}  // namespace vortash
