// UNSUBSCRIBE: a station leaves an open list, or its request goes to the SYSOP
// of a restricted one.
#include "lists/services.h"

#include "lists/list_walker.h"
#include "lists/list_rewrite.h"
#include "lists/service_reply.h"
#include "support/date.h"
#include "support/format.h"

namespace vortash {

namespace {

// Every entry of the sender, at any BBS, becomes a removal record where it
// stood; the entry survives in it whole. No line is ever deleted.
Outcome unsubscribe_from_open_list(ServiceRequest& request, ListChange& change) {
  ListRewrite rewrite(request.list_path);
  VORTASH_TRY(rewrite.create());
  const std::string& call = request.sender_call;
  // A call that cannot be a member's has no entry; matched against the list it
  // would remove option lines, end markers or relay groups.
  const bool may_have_entry = may_be_member(call);
  const auto takes = [&](std::string_view first_piece) {
    return may_have_entry && is_service_sender_entry(first_piece, call);
  };
  const auto write_removal = [](const std::string& line, bool, DosFile& copy) {
    copy.write(format_text("# (U) %s %s\n", line.c_str(), date_text().c_str()));
  };
  static_cast<void>(copy_list_lines(request.list, rewrite.copy(), takes, write_removal));
  return rewrite.commit(request.list, change.replacement);
}

}  // namespace

Outcome service_unsubscribe(ServiceRequest& request, ListChange& change) {
  change = ListChange{};
  const ListScan scan = scan_list(request.list, "*RESTRICT");
  const std::string name = list_file_name(request.list_path);
  if (scan.has_keyword) {
    const ReplyRequest reply =
        reply_request(request, name, format_text("Re: UNSUBSCRIBE %s\n", name.c_str()),
                      format_text("Subject: Re: UNSUBSCRIBE %s\n\n", name.c_str()),
                      format_text("Subject: Re: UNSUBSCRIBE %s\n\n/EX\n", name.c_str()));
    // The list stays as it is: the SYSOP decides.
    return answer_restricted_request(request, reply);
  }
  VORTASH_TRY(unsubscribe_from_open_list(request, change));
  change.done = true;
  return Outcome::proceed();
}

}  // namespace vortash
