/*
 * Restores process-wide state through the other modules' own functions; the full reset ends with
 * the same cache clearing that run_vortash does at its start.
 */
#include "run/process_state.h"

#include "lists/list_file.h"
#include "support/clock.h"
#include "support/date.h"
#include "support/format.h"
#include "support/import_lock.h"
#include "support/stop_request.h"

namespace vortash {

void forget_run_caches() {
  reset_zone_name();
  forget_directory_names();
}

void reset_process_state() {
  set_report_stream(nullptr);
  copy_reports_to(nullptr);
  set_output_stream(nullptr);
  set_clock({});
  reset_lock_state();
  request_stop(0);
  forget_run_caches();
}

}  // namespace vortash
