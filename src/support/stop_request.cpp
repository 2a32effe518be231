#include "support/stop_request.h"

#include <csignal>

#include "support/format.h"

namespace vortash {

namespace {
// Written by a signal handler, so of the one type a handler may store to.
volatile std::sig_atomic_t g_stop_signal = 0;
}  // namespace

int stop_signal() { return g_stop_signal; }

void request_stop(int signal_number) { g_stop_signal = signal_number; }

Outcome stop_if_requested() {
  const int signal_number = g_stop_signal;
  if (signal_number == 0) return Outcome::proceed();
  report(format_text("Stopped by signal %d\n", signal_number));
  return Outcome::end_run(128 + signal_number);
}

}  // namespace vortash
