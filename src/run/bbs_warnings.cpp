/*
 * Composes one warning for each setting whose records the BBS would refuse, and reports them
 * together in a single call.
 */
#include "run/bbs_warnings.h"

#include "message/mid.h"
#include "run/bbs_limits.h"
#include "support/format.h"

namespace vortash {

std::string bbs_limit_warnings(const RunConfig& config) {
  std::string warnings;
  // The blank marker is tested first, because it also differs from kBidMarker and would otherwise
  // get the second text.
  if (config.mid_marker == ' ') {
    warnings += format_text(
        "WARNING: the copies carry no MID: the fbb BBS makes one from the routing line and "
        "refuses every copy of a message but the first as a duplicate\n");
  } else if (config.mid_marker != bbs_limits::kBidMarker) {
    warnings += format_text(
        "WARNING: the MID marker is %c: the fbb BBS takes only %c and refuses every record "
        "marked %c\n",
        config.mid_marker, bbs_limits::kBidMarker, config.mid_marker);
  }
  // short_hname is the sender of every record the program originates and the
  // tail of every MID it assigns.
  if (config.short_hname.size() > bbs_limits::kCallField) {
    // A MID is R, four hexadecimal digits, a hyphen and short_hname, so a name of 6 characters
    // gives 12 and fits both limits, while 7 give 13 and break both.
    warnings += format_text(
        "WARNING: short_hname %s has %zu characters, its MIDs %zu: the fbb BBS takes at most "
        "%zu and %zu, and refuses those records\n",
        config.short_hname.c_str(), config.short_hname.size(),
        format_mid(0, config.short_hname).size(), bbs_limits::kCallField, bbs_limits::kBidField);
  }
  return warnings;
}

void warn_about_bbs_limits(const RunConfig& config) {
  const std::string warnings = bbs_limit_warnings(config);
  if (!warnings.empty()) report(warnings);
}

}  // namespace vortash
