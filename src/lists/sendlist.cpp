// SENDLIST: the list's contents to whoever asks, unless the list says *NOLIST.
#include "lists/services.h"

#include "lists/list_walker.h"
#include "lists/service_reply.h"
#include "support/format.h"

namespace vortash {

Outcome service_sendlist(ServiceRequest& request) {
  // A *NOLIST line refuses every sender, member or not, wherever it stands.
  const bool refused = scan_list(request.list, "*NOLIST").has_keyword;
  const std::string name = list_file_name(request.list_path);
  const ReplyRequest reply = reply_request(request, name, format_text("Re: SENDLIST %s\n", name.c_str()),
                                           format_text("Subject: Re: SENDLIST %s\n\n", name.c_str()));
  return request.outbox.write_service_reply(reply, [&](ReplyBody& body) {
    if (refused) {
      body.write(format_text("%s access denied.\n", name.c_str()));
      return;
    }
    body.write(format_text("========== START %s ==========\n", name.c_str()));
    // Comments and option lines are listed too; the pieces of a long line
    // put it back together unchanged.
    ListWalker walker(request.list, WalkView::kServices);
    while (walker.next()) body.write(walker.line().with_line_feed);
    // The END line stands on a line of its own even when the list's last line has no line end.
    if (!walker.last_line_ended()) body.write("\n");
    body.write(format_text("========== END %s ==========\n", name.c_str()));
  });
}

}  // namespace vortash
