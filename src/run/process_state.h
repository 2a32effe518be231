// The state that lives for the whole process rather than for one run, in one
// list, and the two functions that put it back.
//
// The program runs once per process, but the tests, the fuzz targets and the
// checker's preview run many runs in one process; what one of them sets or
// learns must not reach the next. Everything else a run uses is a value it
// passes down (RunConfig, MidState, MessageContext, the outbox, the run
// files). What stays process-wide, and why:
// - the report and output streams (support/format.h): the process's standard
//   error and standard output, which every step writes to; a test or the
//   checker sends them elsewhere for a while, and a server run keeps a copy
//   of its texts.
// - the clock (support/clock.h): the time of the process; tests fix it.
// - the zone rules (support/date.h): the C library keeps the rules of TZ for
//   the whole process; a run reads them once, at its first date.
// - the names of the list directories (lists/list_file.h): read once per run,
//   so that finding a list file in any case costs no directory read per
//   message, and shared by every step that opens a list or signature file.
// - the import lock's wait, its table of held lock files and the cached
//   process id (support/import_lock.h): a lock file is held by the process,
//   the id is the process's own, and tests put in a wait that need not sleep.
// - the stop request (support/stop_request.h): set by a signal handler, which
//   can do no more than note it.
// Not state: the signal handlers, installed once by the program's main; the
// environment (TZ, VTX, FBBCONF) and the current directory, which are the
// caller's and read afresh by every run; a scratch buffer that the line
// reader reuses, whose content never outlives a call.
#pragma once

namespace vortash {

// Forgets what a run keeps for its length once it has asked the system: the
// zone rules and the names of the list directories. Every run calls it at its
// start, so that it sees TZ and its directories as they are then.
void forget_run_caches();

// Puts every piece of process-wide state above back as a fresh process has
// it: the report and output streams to standard error and standard output,
// no copy of the reports, the system clock, the system's lock wait, no lock
// held, the process id to be asked again, no stop request, and
// forget_run_caches(). The in-process tests call it before every test and
// the fuzz harness before every input.
// REQUIRES: no run is going on.
void reset_process_state();

}  // namespace vortash
