// The one clock of the program.
//
// Every time stamp (date text, log suffix, routing lines) reads the current
// time through here, so unit tests can fix it; the program itself uses the
// system clock.
#pragma once

#include <ctime>
#include <functional>

namespace vortash {

// Returns the current time: the system clock, or the test clock when one is set.
std::time_t current_time();

// Replaces the clock (tests); an empty function restores the system clock.
void set_clock(std::function<std::time_t()> clock);

}  // namespace vortash
