// The exploder's entry: one run over the command line, its status the exit status.
#include <csignal>
#include <string>
#include <vector>

#include "run/run.h"
#include "run/stop_signals.h"
#include "support/stop_request.h"

int main(int argc, char** argv) {
  vortash::install_stop_signals();
  std::vector<std::string> args(argv, argv + argc);
  const int status = vortash::run_vortash(args);
  // A run stopped by a signal ends as that signal ends a program, so that
  // the shell (and systemd) see what stopped it: status 128 + its number.
  if (const int signal_number = vortash::stop_signal(); signal_number != 0 && status == 128 + signal_number) {
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
  }
  return status;
}
