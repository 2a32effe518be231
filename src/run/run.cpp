#include "run/run.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "run/kept_message.h"
#include "run/message_loop.h"
#include "run/process_state.h"
#include "run/startup.h"
#include "support/file_identity.h"
#include "support/format.h"
#include "support/import_lock.h"

namespace vortash {

namespace {

// In server mode the input file is the BBS's copy of one message, made for
// this run alone (l_servNN.in in the data directory of the fbb package's
// BBS). The BBS never removes it itself, and after a failed run it deletes
// the message, so a failed run keeps that copy beside the logs with its
// reason (see kept_message.h). A run whose settings could not be read knows
// no LOG/ folder: it leaves the copy where the BBS put it. Only the one
// argument the BBS gives names that copy: a usage error or --help in server
// mode leaves ifil at its standard-mode default.
int end_failed_run(const std::vector<std::string>& args, const RunConfig& config, bool settings_read,
                   std::string_view reported, int status) {
  const bool bbs_copy = config.server_mode && args.size() == 2 && config.ifil == args[1];
  // A copy that is not there (the BBS gave a wrong path) holds no message,
  // nor does a folder of that name, which stays where it is.
  std::error_code ec;
  if (!bbs_copy || !std::filesystem::is_regular_file(config.ifil, ec)) return status;
  if (settings_read) {
    keep_failed_message(config, status, reported);
  } else {
    report(format_text("The message is kept as %s\n", config.ifil.c_str()));
  }
  return status;
}

// A run killed after it deleted the export file and before it removed the
// export file's lock leaves that lock alone: the BBS then holds every list
// message back and writes no export file. A run that finds no export file
// but such a stale lock beside it removes the lock (saying so) and ends with
// status 0; the cron line and the systemd units start a run for it.
bool removed_lock_without_export(const RunConfig& config) {
  if (config.server_mode || identity_of(config.ifil).exists) return false;
  const LockHolder holder = lock_holder(import_lock_path(config.ifil));
  if (!holder.stands || !holder.gone) return false;
  ImportLock lock;
  if (!lock.acquire(config.ifil).ok()) return false;
  return !identity_of(config.ifil).exists;
}

// Keeps a copy of every text the run reports while it lives.
class ReportCopy {
 public:
  explicit ReportCopy(std::string& copy) { copy_reports_to(&copy); }
  ~ReportCopy() { copy_reports_to(nullptr); }
  ReportCopy(const ReportCopy&) = delete;
  ReportCopy& operator=(const ReportCopy&) = delete;
};

}  // namespace

int run_vortash(const std::vector<std::string>& args, RunObserver* observer) {
  forget_run_caches();
  RunConfig config;
  Outcome started = load_run_config(args, std::getenv("VTX"), config);
  if (!started.ok()) {
    // --help and --version end the run here too, with status 0.
    return started.exit_status() == 0 ? 0 : end_failed_run(args, config, false, {}, started.exit_status());
  }
  // A server run's texts are filed with its message when it fails.
  std::string reported;
  std::optional<ReportCopy> copy;
  if (config.server_mode) copy.emplace(reported);
  if (removed_lock_without_export(config)) return 0;
  DosFile ifil;
  Outcome opened = open_input(config, ifil);
  const int status = opened.ok() ? message_loop(config, ifil, observer) : opened.exit_status();
  copy.reset();
  return status == 0 ? status : end_failed_run(args, config, true, reported, status);
}

}  // namespace vortash
