#include "run/run.h"

#include <cstdlib>

#include "lists/list_file.h"
#include "run/message_loop.h"
#include "run/startup.h"
#include "support/date.h"

namespace vortash {

int run_vortash(const std::vector<std::string>& args, RunObserver* observer) {
  reset_zone_name();
  forget_directory_names();
  RunConfig config;
  Outcome started = load_run_config(args, std::getenv("VTX"), config);
  if (!started.ok()) return started.exit_status();
  DosFile ifil;
  Outcome opened = open_input(config, ifil);
  if (!opened.ok()) return opened.exit_status();
  return message_loop(config, ifil, observer);
}

}  // namespace vortash
