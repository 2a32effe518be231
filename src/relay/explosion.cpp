#include "relay/explosion.h"

#include <ctime>
#include <string>

#include "lists/list_file.h"
#include "lists/list_walker.h"
#include "lists/services.h"
#include "message/export_record.h"
#include "relay/readdress.h"
#include "relay/relay_header.h"
#include "support/clock.h"
#include "support/text.h"

namespace vortash {

namespace {

enum class Command { kNone, kSendlist, kSubscribe, kUnsubscribe };

// The command words of a list message's subject, in the order they are tried;
// only the word's own length is compared, so LISTEN is a LIST request.
Command command_of(std::string_view subject_text) {
  struct Prefix {
    std::string_view word;
    Command command;
  };
  static constexpr Prefix kPrefixes[] = {
      {"SENDLIST", Command::kSendlist},    {"LIST", Command::kSendlist},
      {"SUBSCRIBE", Command::kSubscribe},  {"ADD", Command::kSubscribe},
      {"UNSUBSCRIBE", Command::kUnsubscribe}, {"DELETE", Command::kUnsubscribe},
  };
  for (const Prefix& prefix : kPrefixes) {
    if (starts_with_nocase(subject_text, prefix.word)) return prefix.command;
  }
  return Command::kNone;
}

Outcome dispatch(Outbox& outbox, MessageContext& ctx, const MessageHeader& header, Command command) {
  ServiceRequest request{outbox,          ctx.recipient_source, ctx.list_path,
                         ctx.sender_call, header.sender_home,   ctx.subject_text};
  ListChange change;
  switch (command) {
    case Command::kSendlist:
      VORTASH_TRY(service_sendlist(request));
      ctx.send_notice = false;
      break;
    case Command::kSubscribe:
      VORTASH_TRY(service_subscribe(request, change));
      ctx.send_notice = change.done;
      break;
    case Command::kUnsubscribe:
      VORTASH_TRY(service_unsubscribe(request, change));
      ctx.send_notice = change.done;
      break;
    case Command::kNone:
      break;
  }
  // Renamed over the list by the run once the record is complete in ofil.
  ctx.list_replacement = change.replacement;
  return Outcome::proceed();
}

// The name a copy of `entry` goes to: the entry's own, or the subject tag in
// place of ALL.
std::string copy_name(const MessageContext& ctx, const Entry& entry) {
  if (ctx.subject_tag && equals_nocase(entry.name, "ALL")) return *ctx.subject_tag;
  return entry.name;
}

// One copy of the message for one entry (or one relay group).
Outcome write_copy(Outbox& outbox, MessageContext& ctx, const CopyMessage& message,
                   ListWalker& walker, std::time_t when) {
  const Entry entry = split_entry(walker.line().text);
  const std::string name = copy_name(ctx, entry);

  CopyAddress address;
  address.entry = &entry;
  address.name = name;
  address.list_reply_to = ctx.list_reply_to;
  address.reply_footer = ctx.reply_footer;
  address.when = when;
  RelayHeader relay;
  if (walker.line().kind == WalkKind::kGroupOpening) {
    relay = read_relay_header(entry.at, walker);
    address.relay_header = relay.text;
    address.relay_members = &relay.members;
  }
  VORTASH_TRY(outbox.write_copy(message, address));

  if (ctx.kind == KIND_RESEND) {
    ctx.resend_copied = true;
    ctx.resend_name = name;
    ctx.resend_at = entry.at;
  }
  return Outcome::proceed();
}

// The one copy of a message that came back after its explosion here.
Outcome write_copy_to_sysop(const RunConfig& config, Outbox& outbox, const CopyMessage& message) {
  const Entry entry = split_entry(std::string(kLoopMailbox) + "@" + config.short_hname);
  CopyAddress address;
  address.entry = &entry;
  address.name = entry.name;
  address.when = current_time();
  return outbox.write_copy(message, address);
}

void set_option(MessageContext& ctx, ListOption option) {
  switch (option) {
    case ListOption::kConfi: ctx.send_notice = true; break;
    case ListOption::kIsend: ctx.include_sender = true; break;
    case ListOption::kReply: ctx.reply_footer = ctx.list_reply_to = true; break;
    case ListOption::kHrepl: ctx.list_reply_to = true; break;
    case ListOption::kFrepl: ctx.reply_footer = true; break;
    // Read before the first copy (routes_every_copy_here).
    case ListOption::kRouteHere: break;
    case ListOption::kNone: break;
  }
}

// The walk of the recipient source for this message: the sender's own entry
// is looked for outside relay groups of a list message only, and inside
// groups of every message but a direct one.
WalkMessage walk_message(const MessageContext& ctx) {
  WalkMessage message;
  message.sender_call = ctx.sender_call;
  message.sender_outside_groups = ctx.kind == KIND_LIST;
  message.sender_in_groups = ctx.kind != KIND_DIRECT;
  message.all_name = &ctx.subject_tag;
  return message;
}

// True iff the recipient source has a *ROUTEHERE line outside every relay
// group. Unlike *ISEND or *REPLY, which act on the entries after them, it acts
// on every copy of the message wherever it stands, so the source is walked
// for it once before the first copy and rewound; a line inside a relay group,
// which the remote exploder reads, never counts here.
bool routes_every_copy_here(MessageContext& ctx) {
  const WalkMessage walk = walk_message(ctx);
  ListWalker walker(ctx.recipient_source, WalkView::kExplosion, &walk);
  bool found = false;
  while (!found && walker.next()) {
    found = walker.line().kind == WalkKind::kOption && walker.line().option == ListOption::kRouteHere;
  }
  ctx.recipient_source.rewind();
  return found;
}

}  // namespace

Outcome explode_message(const RunConfig& config, Outbox& outbox, MessageContext& ctx,
                        const MessageHeader& header) {
  ctx.send_notice = false;
  ctx.reply_footer = false;
  ctx.list_reply_to = false;
  ctx.include_sender = false;
  ctx.sender_has_copy = false;

  if (ctx.kind == KIND_LIST && !header.exploded_here) {
    const Command command = command_of(ctx.subject_text);
    if (command != Command::kNone) return dispatch(outbox, ctx, header, command);
  } else {
    // The recipient work file has just been written through the same handle.
    ctx.recipient_source.flush();
    ctx.recipient_source.rewind();
    if (ctx.kind == KIND_RESEND) ctx.send_notice = config.correction_notice;
  }

  // The message text is read once for all copies (held in memory when small).
  MessageText text;
  text.load(ctx.work_file);
  CopyMessage message;
  message.kind = ctx.kind;
  message.list_name = ctx.list_name;
  message.sender_call = ctx.sender_call;
  message.sender_home = header.sender_home;
  message.subject_text = ctx.subject_text;
  message.from_seen = header.from_seen;
  message.reply_to_seen = header.reply_to_seen;
  message.subject_seen = header.subject_seen;
  message.to_seen = header.to_seen;
  // A re-addressed message has one recipient line and no options.
  // A list whose file has no *ROUTEHERE line at all is not read for it.
  message.route_here = !header.exploded_here && ctx.kind != KIND_RESEND &&
                       (ctx.kind != KIND_LIST || ctx.list_mentions_route_here) && routes_every_copy_here(ctx);
  message.text = &text;
  message.exploded_before = header.exploded_here;
  outbox.begin_copies(message);

  // A message that comes back after its explosion here is not exploded again.
  if (header.exploded_here) {
    ctx.log_file.write(exploded_before_log_line(config, ctx.list_name));
    VORTASH_TRY(write_copy_to_sysop(config, outbox, message));
    return outbox.finish_copies();
  }

  const WalkMessage walk = walk_message(ctx);
  ListWalker walker(ctx.recipient_source, WalkView::kExplosion, &walk);
  while (walker.next()) {
    const std::time_t when = current_time();
    const WalkedLine& line = walker.line();
    // A line of the sender that is taken, whatever it holds, gives the sender a copy.
    if (line.sender && line.include_sender) ctx.sender_has_copy = true;
    if (line.kind == WalkKind::kOption) set_option(ctx, line.option);
    // A last line without a line feed is still a member.
    if (line.kind == WalkKind::kEntry || line.kind == WalkKind::kGroupOpening) {
      VORTASH_TRY(write_copy(outbox, ctx, message, walker, when));
      if (ctx.kind == KIND_RESEND) break;
    }
  }
  ctx.reached_no_one = ctx.kind == KIND_LIST && ctx.list_without_members;
  // The copies were gathered into large writes; all of them are in ofil now.
  return outbox.finish_copies();
}

}  // namespace vortash
