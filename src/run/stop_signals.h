// Stopping a run cleanly: SIGTERM (a shutdown, `systemctl stop`), SIGINT
// (Ctrl-C) and SIGHUP (the terminal gone) ask the run to stop at the next
// record boundary, with its progress and counter saved and its locks given
// back, instead of killing it in the middle of a record. SIGPIPE is ignored,
// so that an error stream whose reader has gone (`vortash ... 2>&1 | head`)
// never ends a run.
//
// The handlers only note the request (support/stop_request.h), which the run
// reads at its boundaries and in its waits.
#pragma once

namespace vortash {

// Installs the handlers above (the program's main does, once).
void install_stop_signals();

}  // namespace vortash
