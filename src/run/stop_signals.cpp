#include "run/stop_signals.h"

#include <csignal>

#include "support/format.h"

namespace vortash {

namespace {
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void note_stop(int signal_number) { g_stop_signal = signal_number; }
}  // namespace

void install_stop_signals() {
  struct sigaction action {};
  action.sa_handler = note_stop;
  sigemptyset(&action.sa_mask);
  // System calls go on after the handler: the run looks at the request only
  // at its boundaries, never in the middle of a write.
  action.sa_flags = SA_RESTART;
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal_number, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

int stop_signal() { return g_stop_signal; }

void request_stop(int signal_number) { g_stop_signal = signal_number; }

void report_stopped() { report(format_text("Stopped by signal %d\n", static_cast<int>(g_stop_signal))); }

}  // namespace vortash
