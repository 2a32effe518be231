#include "relay/readdress.h"

#include "message/mid.h"
#include "support/format.h"
#include "support/text.h"

namespace vortash {

bool at_field_names_this_bbs(const RunConfig& config, std::string_view to_at) {
  if (to_at.empty()) return true;
  const std::string_view bbs = to_at.substr(0, to_at.find('.'));
  return equals_nocase(bbs, config.short_hname) ||
         (!config.forward_name.empty() && equals_nocase(bbs, config.forward_name));
}

bool carries_own_mid(const RunConfig& config, std::string_view send_line) {
  for (const std::string_view word : split_words(send_line, " \t\r\n", " \t\r\n")) {
    const char marker = word.front();
    if ((marker == '$' || marker == '%' || marker == '#') && is_mid_of(word.substr(1), config.short_hname)) {
      return true;
    }
  }
  return false;
}

bool readdress_leads_back(const RunConfig& config, std::string_view to_at,
                          std::string_view send_line) {
  return at_field_names_this_bbs(config, to_at) || carries_own_mid(config, send_line);
}

std::string leads_back_log_line(const RunConfig& config, std::string_view to_name,
                                std::string_view to_at) {
  return format_text("# %s@%s leads back to this BBS: re-addressed to %s@%s\n",
                     std::string(to_name).c_str(), std::string(to_at).c_str(),
                     std::string(kLoopMailbox).c_str(), config.short_hname.c_str());
}

}  // namespace vortash
