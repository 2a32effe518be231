#include "run/stop_signals.h"

#include <csignal>
#include <initializer_list>

#include "support/stop_request.h"

namespace vortash {

namespace {
extern "C" void note_stop(int signal_number) { request_stop(signal_number); }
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

}  // namespace vortash
