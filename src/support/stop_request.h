// The request to stop a run: the signal that asked for it, noted by the
// program's stop signal handlers (SIGTERM, SIGINT, SIGHUP) and read by the run
// at its record boundaries and in its waits for a lock, which end there with
// status 128 + the signal's number.
//
// The request is process-wide state, as a signal is: a handler can do no more
// than note it, and it cannot know which run, if any, is going on.
#pragma once

#include "support/outcome.h"

namespace vortash {

// The signal that asked the run to stop, or 0.
int stop_signal();

// Notes a stop as the handler does, or forgets it with 0. Safe in a signal
// handler: it only stores the number.
void request_stop(int signal_number);

// Goes on when no stop was asked for; otherwise says "Stopped by signal %d\n"
// and ends the run with status 128 + the signal's number.
Outcome stop_if_requested();

}  // namespace vortash
