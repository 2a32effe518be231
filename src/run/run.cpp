#include "run/run.h"

#include <unistd.h>

#include <cstdlib>

#include "run/message_loop.h"
#include "run/process_state.h"
#include "run/startup.h"

namespace vortash {

namespace {

// In server mode the input file is the BBS's copy of one message, made for
// this run alone (l_servNN.in in the data directory of the fbb package's
// BBS). The BBS leaves removing it to the server: it never removes it
// itself, whatever the status, and the message of a failed run it deletes,
// so nothing would ever read the copy again. A failed run therefore removes
// it too, unless VTX keeps it (as a completed run does, see finish_run).
// Only the one argument the BBS gives names that copy: a usage error or
// --help in server mode leaves ifil at its standard-mode default. Only a file
// is removed: a folder of that name stays, empty or not.
int end_failed_run(const std::vector<std::string>& args, const RunConfig& config, int status) {
  const bool bbs_copy = config.server_mode && args.size() == 2 && config.ifil == args[1];
  if (bbs_copy && config.delete_ifil) ::unlink(config.ifil.c_str());
  return status;
}

}  // namespace

int run_vortash(const std::vector<std::string>& args, RunObserver* observer) {
  forget_run_caches();
  RunConfig config;
  Outcome started = load_run_config(args, std::getenv("VTX"), config);
  if (!started.ok()) {
    // --help and --version end the run here too, with status 0.
    return started.exit_status() == 0 ? 0 : end_failed_run(args, config, started.exit_status());
  }
  DosFile ifil;
  Outcome opened = open_input(config, ifil);
  if (!opened.ok()) return end_failed_run(args, config, opened.exit_status());
  const int status = message_loop(config, ifil, observer);
  return status == 0 ? status : end_failed_run(args, config, status);
}

}  // namespace vortash
