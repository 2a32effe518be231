// One whole run, from start-up to the end of the run, in process.
#pragma once

#include <string>
#include <vector>

#include "message/outbox.h"

namespace vortash {

// Runs the program on `args` (args[0] is the program's own path), with VTX
// and TZ from the environment, in the current directory. Returns the exit
// status: 0 for a completed run, 1 or 2 for a fatal failure, whose text has
// gone to the error stream. A fatal failure ends the run at once, without the
// end-of-run steps; nothing here ends the process.
//
// `observer`, when given, is told of every message record and every output
// record of the run; the program itself gives none.
int run_vortash(const std::vector<std::string>& args, RunObserver* observer = nullptr);

}  // namespace vortash
