// Start-up warnings about settings that make records the BBS of Debian's `fbb`
// package refuses on import: a MID marker other than "$", no MID at all (-i-),
// and a short_hname longer than the 6 characters of the BBS's sender field.
// Each is written once per run, to the error stream; the run goes on as set.
#pragma once

#include <string>

#include "message/run_config.h"

namespace vortash {

// The warning lines for `config`, in the order above; empty when the BBS takes
// every record the run writes.
std::string bbs_limit_warnings(const RunConfig& config);

// Reports bbs_limit_warnings(config), when there are any.
void warn_about_bbs_limits(const RunConfig& config);

}  // namespace vortash
