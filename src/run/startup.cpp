#include "run/startup.h"

// Placeholder until start-up is built: standard mode with defaults.
namespace vortash {

Outcome load_run_config(const std::vector<std::string>& args, const char*, RunConfig& config) {
  if (args.size() < 2) return Outcome::end_run(1);
  config.hname = args.back();
  config.short_hname = derive_short_hname(config.hname);
  config.log_suffix = ".log";
  config.reply_log_path = config.ddir + "/Reply-To.log";
  config.counter_path = config.ddir + "/KivorBID.nr";
  return Outcome::proceed();
}

Outcome read_init_srv(const std::string&, std::string&, std::string&, std::string&) {
  return Outcome::end_run(1);
}

std::string program_name_of(std::string_view path) { return std::string(path); }

std::string derive_short_hname(std::string_view hname) { return std::string(hname.substr(0, 7)); }

Outcome open_input(const RunConfig& config, DosFile& ifil) {
  if (!ifil.open(config.ifil, OpenMode::kRead)) return Outcome::end_run(1);
  return Outcome::proceed();
}

}  // namespace vortash
