/*
 * Tells whether a call or a list line can stand for the sender, and builds the one ReplyRequest
 * from which both the answer to the sender and the forward to the SYSOP are written.
 */
#include "lists/service_reply.h"

#include <filesystem>
#include <utility>

#include "lists/list_file.h"
#include "support/format.h"
#include "support/text.h"

namespace vortash {

namespace {

constexpr std::size_t kListNameLength = 8;


}  // namespace

std::string list_file_name(std::string_view list_path) {
  // LONGLISTNAME.dst gives LONGLIST, so lists alike in their first eight characters show the same
  // name.
  return std::filesystem::path(list_path).stem().string().substr(0, kListNameLength);
}

bool may_be_member(std::string_view sender_call) {
  // The empty test comes first because front() needs a character. "*NOLIST" fails on its first
  // character, "KIVOR1" only on the last test.
  return !sender_call.empty() && is_ascii_alnum(sender_call.front()) && !names_exploder(sender_call);
}

bool is_service_sender_entry(std::string_view line, std::string_view sender_call) {
  // A comment such as "#/N5CALL@BBS old member" is nobody's entry.
  if (is_comment_line(line)) return false;
  // Just one prefix of one character is cut: P/N0CALL is compared as N0CALL, while PP/N0CALL stays
  // whole and does not match.
  if (line.size() >= 2 && line[1] == '/') line.remove_prefix(2);
  return is_sender_entry(line, sender_call);
}

ReplyRequest reply_request(const ServiceRequest& request, const std::string& list_name,
                           std::string subject_line, std::string subject_header,
                           std::string forward_last_line) {
  ReplyRequest reply;
  reply.sender_call = request.sender_call;
  reply.sender_home = request.sender_home;
  reply.list_file_name = list_name;
  reply.subject_line = std::move(subject_line);
  reply.subject_header = std::move(subject_header);
  reply.forward_last_line = std::move(forward_last_line);
  return reply;
}

Outcome answer_restricted_request(ServiceRequest& request, const ReplyRequest& reply) {
  const std::string name(reply.list_file_name);
  VORTASH_TRY(request.outbox.write_service_reply(reply, [&](ReplyBody& body) {
    body.write(format_text("%s is a restricted subscription list.  Your\n", name.c_str()));
    body.write("request has been forwarded to the SYSOP for action.\n");
  }));
  return request.outbox.write_sysop_forward(reply);
}

}  // namespace vortash
