#include "relay/notice.h"

#include <string>

#include "support/checked_write.h"
#include "support/date.h"
#include "support/format.h"
#include "support/text.h"

namespace vortash {

Outcome write_notice(const RunConfig& config, MidState& mids, MessageContext& ctx) {
  if (!ctx.send_notice || ctx.sender_has_copy) return Outcome::proceed();
  // A re-addressed message that gave no copy was not re-addressed at all.
  if (ctx.kind == KIND_RESEND && !ctx.resend_copied) return Outcome::proceed();

  take_mid(config, mids);
  RecordFile& out = ctx.output_file;
  const std::string marker(1, config.marker_text());
  const char* call = ctx.sender_call.c_str();
  const char* home = ctx.sender_home.c_str();
  const char* subject = ctx.subject_text.c_str();

  out.write(format_text("SP %s @ %s < %s %s%s\n", call, home, config.short_hname.c_str(),
                        marker.c_str(), mids.mid_text.c_str()));
  if (starts_with_nocase(ctx.subject_text, "Re:")) {
    out.write(format_text("%s\n", subject));
  } else {
    out.write(format_text("Re: %s\n", subject));
  }
  out.write(format_text("To: %s@%s\n", call, home));
  out.write(format_text("Date: %s\n", date_text().c_str()));
  out.write(format_text("Message-ID: <%s>\n", mids.mid_text.c_str()));
  mids.mid_text.clear();
  out.write(format_text("Sender: %s@%s\n", ctx.list_name.c_str(), config.hname.c_str()));
  out.write(format_text("Subject: Re: %s\n\n", subject));
  if (ctx.kind == KIND_RESEND) {
    out.write(format_text("Please be advised that your message to %s required re-addressing\n"
                          "at %s . The message has been re-addressed to:\n\n",
                          ctx.to_name.c_str(), config.hname.c_str()));
    out.write(format_text("\t\t %s@%s\n\n", ctx.resend_name.c_str(), ctx.resend_at.c_str()));
  }
  out.write("The above message was processed this date\n");
  out.write(format_text("using VORTASH release %s by TARNEL.\n/EX\n", std::string(kReleaseText).c_str()));
  return write_record_or_fail(out);
}

}  // namespace vortash
