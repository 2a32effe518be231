// SENDLIST: the list's contents to whoever asks, unless the list says *NOLIST.
#include "lists/services.h"

#include "lists/list_lines.h"
#include "lists/service_reply.h"
#include "support/checked_write.h"
#include "support/format.h"

namespace vortash {

Outcome service_sendlist(ServiceRequest& request) {
  // A *NOLIST line refuses every sender, member or not, wherever it stands.
  const bool refused = scan_list(request.list, "*NOLIST").has_keyword;
  const std::string name = list_file_name(request.list_path);
  const ReplyTexts texts{format_text("Re: SENDLIST %s\n", name.c_str()),
                         format_text("Subject: Re: SENDLIST %s\n\n", name.c_str()), {}};
  RecordFile& out = request.output;

  write_reply_head(request, name, texts);
  if (refused) {
    out.write(format_text("%s access denied.\n", name.c_str()));
  } else {
    out.write(format_text("========== START %s ==========\n", name.c_str()));
    // Comments and option lines are listed too; the pieces of a long line
    // put it back together unchanged.
    ListLineReader reader(request.list);
    while (reader.next()) out.write(reader.piece());
    // The END line stands on a line of its own even when the list's last line has no line end.
    if (!reader.last_line_ended()) out.write("\n");
    out.write(format_text("========== END %s ==========\n", name.c_str()));
  }
  write_reply_sign_off(request);
  return write_record_or_fail(out);
}

}  // namespace vortash
