/*
 * Decides whether the sender is owed a notice and, if so, gathers fields of the context and the
 * scanned header into one request, returning the outbox's outcome unchanged.
 */
#include "relay/notice.h"

namespace vortash {

Outcome write_notice(Outbox& outbox, const MessageContext& ctx, const MessageHeader& header) {
  if (!ctx.send_notice || ctx.sender_has_copy) return Outcome::proceed();
  // A re-addressed message that gave no copy was not re-addressed at all.
  if (ctx.kind == KIND_RESEND && !ctx.resend_copied) return Outcome::proceed();

  NoticeRequest notice;
  notice.sender_call = ctx.sender_call;
  // Empty until find_sender_home has run on this header, so that call must come first.
  notice.sender_home = header.sender_home;
  notice.subject_text = ctx.subject_text;
  notice.list_name = ctx.list_name;
  notice.readdressed = ctx.kind == KIND_RESEND;
  notice.to_name = ctx.to_name;
  notice.new_name = ctx.resend_name;
  notice.new_at = ctx.resend_at;
  notice.reached_no_one = ctx.reached_no_one;
  return outbox.write_notice(notice);
}

}  // namespace vortash
