#include "support/clock.h"

#include <utility>

namespace vortash {

namespace {
// The clock a test put in for the system's. Process-wide, as the time is:
// every time stamp of every step reads it, so no value needs to carry it.
std::function<std::time_t()>& test_clock() {
  static std::function<std::time_t()> clock;
  return clock;
}
}  // namespace

std::time_t current_time() {
  if (test_clock()) return test_clock()();
  return std::time(nullptr);
}

void set_clock(std::function<std::time_t()> clock) { test_clock() = std::move(clock); }

}  // namespace vortash
