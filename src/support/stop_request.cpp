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

void report_stopped() { report(format_text("Stopped by signal %d\n", static_cast<int>(g_stop_signal))); }

}  // namespace vortash
