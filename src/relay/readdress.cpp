/*
 * Recognises mail that has looped back to this exploder, from its at-field, send line or header
 * lines, and words the list-log lines that report it. The tests keep no state and compare text
 * with configured names. Both MID tests strip the wrapping, a marker or angle brackets, and leave
 * the rest to is_mid_of.
 */
#include "relay/readdress.h"

#include <vector>

#include "message/mid.h"
#include "support/format.h"
#include "support/text.h"

namespace vortash {

bool at_field_names_this_bbs(const RunConfig& config, std::string_view to_at) {
  if (to_at.empty()) return true;
  // "N0XBBS.#NCA.CA" gives "N0XBBS"; without a dot the whole field is kept.
  const std::string_view bbs = to_at.substr(0, to_at.find('.'));
  // Without the empty() check, an at-field such as ".CA", whose first part is empty, would match
  // an unset forward_name.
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

namespace {

// The first word after the header name `name` (such as "Resent-Sender:") when
// `line` begins with it, without regard to case; empty otherwise.
std::string_view header_value(std::string_view line, std::string_view name) {
  if (!starts_with_nocase(line, name)) return {};
  // CR and LF are separators so that a Message-ID value ends at its ">", which names_own_mid tests
  // for.
  const std::vector<std::string_view> words = split_words(line.substr(name.size()), " \t\r\n", " \t\r\n", 1);
  return words.empty() ? std::string_view() : words.front();
}

bool names_own_mid(const RunConfig& config, std::string_view value) {
  // The length test comes first because front() and back() are undefined on the empty value that
  // header_value gives for other headers.
  if (value.size() < 2 || value.front() != '<' || value.back() != '>') return false;
  return is_mid_of(value.substr(1, value.size() - 2), config.short_hname);
}

}  // namespace

bool is_own_trace(const RunConfig& config, MessageKind kind, std::string_view list_name,
                  std::string_view header_line) {
  const std::string_view sender = header_value(header_line, "Resent-Sender:");
  const std::size_t at = sender.find('@');
  if (at != std::string_view::npos && equals_nocase(sender.substr(0, at), list_name) &&
      equals_nocase(sender.substr(at + 1), config.hname)) {
    return true;
  }
  return kind == KIND_DIRECT && names_own_mid(config, header_value(header_line, "Message-ID:"));
}

std::string exploded_before_log_line(const RunConfig& config, std::string_view list_name) {
  // The copies supply the terminating NUL that "%s" needs and a string_view need not have; they
  // live until the call returns.
  return format_text("# Exploded here before for %s: sent to %s@%s instead\n",
                     std::string(list_name).c_str(), std::string(kLoopMailbox).c_str(),
                     config.short_hname.c_str());
}

std::string leads_back_log_line(const RunConfig& config, std::string_view to_name,
                                std::string_view to_at) {
  return format_text("# %s@%s leads back to this BBS: re-addressed to %s@%s\n",
                     std::string(to_name).c_str(), std::string(to_at).c_str(),
                     std::string(kLoopMailbox).c_str(), config.short_hname.c_str());
}

}  // namespace vortash
