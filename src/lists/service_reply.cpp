#include "lists/service_reply.h"

#include <filesystem>

#include "lists/list_file.h"
#include "support/checked_write.h"
#include "support/date.h"
#include "support/format.h"
#include "support/text.h"

namespace vortash {

namespace {

constexpr std::size_t kListNameLength = 8;

// The Date: and Message-ID: headers of a reply or forward; the MID is used up
// by the Message-ID: line, so no later message carries it again.
void write_date_and_message_id(ServiceRequest& request) {
  RecordFile& out = request.output;
  out.write(format_text("Date: %s\n", date_text().c_str()));
  out.write(format_text("Message-ID: <%s>\n", request.mids.mid_text.c_str()));
  request.mids.mid_text.clear();
}

}  // namespace

std::string list_file_name(std::string_view list_path) {
  return std::filesystem::path(list_path).stem().string().substr(0, kListNameLength);
}

bool may_be_member(std::string_view sender_call) {
  return !sender_call.empty() && is_ascii_alnum(sender_call.front()) && !names_exploder(sender_call);
}

bool is_service_sender_entry(std::string_view line, std::string_view sender_call) {
  // A comment such as "#/N5CALL@BBS old member" is nobody's entry.
  if (is_comment_line(line)) return false;
  if (line.size() >= 2 && line[1] == '/') line.remove_prefix(2);
  return is_sender_entry(line, sender_call);
}

void write_reply_head(ServiceRequest& request, const std::string& list_name, const ReplyTexts& texts) {
  const RunConfig& config = request.config;
  take_mid(config, request.mids);
  RecordFile& out = request.output;
  const std::string marker(1, config.marker_text());
  const char* call = request.sender_call.c_str();
  const char* home = request.sender_home.c_str();

  out.write(format_text("SP %s @ %s < %s %s%s\n", call, home, config.short_hname.c_str(),
                        marker.c_str(), request.mids.mid_text.c_str()));
  out.write(texts.subject_line);
  out.write(format_text("To: %s@%s\n", call, home));
  write_date_and_message_id(request);
  out.write(format_text("Sender: %s@%s\n", list_name.c_str(), config.short_hname.c_str()));
  out.write(texts.subject_header);
}

void write_reply_sign_off(ServiceRequest& request) {
  request.output.write(format_text("VORTASH List Services Release %s by TARNEL.\n/EX\n",
                                   std::string(kReleaseText).c_str()));
}

Outcome answer_restricted_request(ServiceRequest& request, const std::string& list_name,
                                  const ReplyTexts& texts) {
  const RunConfig& config = request.config;
  RecordFile& out = request.output;

  write_reply_head(request, list_name, texts);
  out.write(format_text("%s is a restricted subscription list.  Your\n", list_name.c_str()));
  out.write("request has been forwarded to the SYSOP for action.\n");
  write_reply_sign_off(request);

  // The forward names the sender as its origin, so the SYSOP can answer the station.
  take_mid(config, request.mids);
  const std::string marker(1, config.marker_text());
  out.write(format_text("SP SYSOP @ %s < %s %s%s\n", config.short_hname.c_str(),
                        request.sender_call.c_str(), marker.c_str(), request.mids.mid_text.c_str()));
  out.write(texts.subject_line);
  out.write(format_text("To: sysop@%s\n", config.short_hname.c_str()));
  write_date_and_message_id(request);
  out.write(format_text("From: %s@%s\n", request.sender_call.c_str(), request.sender_home.c_str()));
  out.write(texts.forward_last_line);
  return write_record_or_fail(out);
}

}  // namespace vortash
