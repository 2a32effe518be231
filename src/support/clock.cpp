#include "support/clock.h"

#include <utility>

namespace vortash {

namespace {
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
