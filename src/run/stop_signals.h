// Stopping a run cleanly: SIGTERM (a shutdown, `systemctl stop`), SIGINT
// (Ctrl-C) and SIGHUP (the terminal gone) ask the run to stop at the next
// record boundary, with its progress and counter saved and its locks given
// back, instead of killing it in the middle of a record. SIGPIPE is ignored,
// so that an error stream whose reader has gone (`vortash ... 2>&1 | head`)
// never ends a run.
//
// The request is process-wide state, as a signal is: the handler can do no
// more than note it. The run reads it at its boundaries and in its waits.
#pragma once

namespace vortash {

// Installs the handlers above (the program's main does, once).
void install_stop_signals();

// The signal that asked the run to stop, or 0.
int stop_signal();

// Notes a stop as the handler does (tests), or forgets it with 0.
void request_stop(int signal_number);

// "Stopped by signal %d\n".
void report_stopped();

}  // namespace vortash
