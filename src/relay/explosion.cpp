#include "relay/explosion.h"

#include <ctime>
#include <string>

#include "lists/list_file.h"
#include "lists/services.h"
#include "relay/relay_header.h"
#include "run/export_record.h"
#include "support/checked_write.h"
#include "support/clock.h"
#include "support/date.h"
#include "support/format.h"
#include "support/line_reader.h"
#include "support/text.h"

namespace vortash {

namespace {

// The bounded reader keeps 512 characters of an entry line.
constexpr std::size_t kEntryBuffer = 513;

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

Outcome dispatch(const RunConfig& config, MidState& mids, MessageContext& ctx, Command command) {
  ServiceRequest request{config,          mids,           ctx.recipient_source, ctx.list_path,
                         ctx.sender_call, ctx.sender_home, ctx.output_file,     ctx.subject_text};
  int result = 0;
  switch (command) {
    case Command::kSendlist:
      VORTASH_TRY(service_sendlist(request));
      ctx.send_notice = false;
      break;
    case Command::kSubscribe:
      VORTASH_TRY(service_subscribe(request, result));
      ctx.send_notice = result == 1;
      break;
    case Command::kUnsubscribe:
      VORTASH_TRY(service_unsubscribe(request, result));
      ctx.send_notice = result == 1;
      break;
    case Command::kNone:
      break;
  }
  return Outcome::proceed();
}

// The send line of a copy, upper-cased as a whole.
std::string copy_send_line(const RunConfig& config, const MidState& mids, const MessageContext& ctx,
                           const Entry& entry, const std::string& name) {
  const std::string marker(1, config.mid_marker);
  const char* call = ctx.sender_call.c_str();
  const char* mid = mids.mid_text.c_str();
  std::string line;
  if (!entry.has_type) {
    if (!entry.has_at) {
      line = format_text("S %s < %s %s%s\n", name.c_str(), call, marker.c_str(), mid);
    } else if (!names_exploder(entry.text)) {
      line = format_text("S %s @ %s < %s %s%s\n", name.c_str(), entry.at.c_str(), call,
                         marker.c_str(), mid);
    } else {
      line = format_text("SP KIVOR @ %s < %s %s%s\n", entry.at.c_str(), call, marker.c_str(), mid);
    }
  } else {
    const std::string type(1, entry.type);
    if (!entry.has_at) {
      line = format_text("S%.1s %s < %s %s%s\n", type.c_str(), name.c_str(), call, marker.c_str(),
                         mid);
    } else {
      line = format_text("S%.1s %s @ %s < %s %s%s\n", type.c_str(), name.c_str(), entry.at.c_str(),
                         call, marker.c_str(), mid);
    }
  }
  upcase_in_place(line);
  return line;
}

void write_routing_line(const MidState& mids, MessageContext& ctx, std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  const long number = 65536L + mids.mid_counter;
  const std::string home = upcase_copy(ctx.sender_home);
  const int year = ((utc.tm_year % 100) + 100) % 100;
  if (!mids.mid_text.empty()) {
    ctx.output_file.write(format_text("R:%2.2d%2.2d%2.2d/%2.2d%2.2d %ld@%s $:%s\n", year, utc.tm_mon + 1,
                               utc.tm_mday, utc.tm_hour, utc.tm_min, number, home.c_str(),
                               mids.mid_text.c_str()));
  } else {
    ctx.output_file.write(format_text("R:%2.2d%2.2d%2.2d/%2.2d%2.2d %ld@%s\n", year, utc.tm_mon + 1,
                               utc.tm_mday, utc.tm_hour, utc.tm_min, number, home.c_str()));
  }
}

// The message work file, read again from its start for every copy.
void write_message_text(MessageContext& ctx) {
  RecordFile& out = ctx.output_file;
  ctx.work_file.rewind();
  std::string piece;
  bool line_start = true;
  while (ctx.work_file.read_piece(piece, kExportPieceLimit)) {
    // The list's own Reply-To: stands in the copy; the message's one is kept
    // under X-. Only the start of a line can be a header line.
    if (ctx.list_reply_to && line_start && piece.starts_with("Reply-To: ")) {
      out.write(format_text("X-%s", piece.c_str()));
    } else {
      out.write(piece);
    }
    line_start = piece.back() == '\n';
  }
}

void write_reply_footer(const RunConfig& config, MessageContext& ctx) {
  const std::string dashes(77, '-');
  ctx.output_file.write(format_text(
      "\n%s\nPlease use SP %s @ %s to reply to the LIST\n       OR  SP %s @ %s to reply to the SENDER\n%s",
      dashes.c_str(), ctx.list_name.c_str(), config.hname.c_str(), ctx.sender_call.c_str(),
      ctx.sender_home.c_str(), dashes.c_str()));
}

// One copy of the message for one entry (or one relay group).
Outcome write_copy(const RunConfig& config, MidState& mids, MessageContext& ctx,
                   const std::string& line, std::time_t when) {
  RecordFile& out = ctx.output_file;
  if (mids.mid_text.empty() && config.mid_marker != ' ') take_mid(config, mids);

  const Entry entry = split_entry(line);
  std::string name = entry.name;
  if (ctx.subject_tag && equals_nocase(name, "ALL")) name = *ctx.subject_tag;

  out.write(copy_send_line(config, mids, ctx, entry, name));
  out.write(format_text("%s\n", ctx.subject_text.c_str()));
  write_routing_line(mids, ctx, when);

  if (!entry.has_at) {
    out.write(format_text("To: %s\n", name.c_str()));
  } else if (!names_exploder(name)) {
    out.write(format_text("To: %s@%s\n", name.c_str(), entry.at.c_str()));
  } else {
    // A relay group hands its members to the remote exploder in one copy.
    write_relay_header(entry.at, ctx);
  }
  out.write(format_text("Resent-Sender: %s@%s (%s)\n", ctx.list_name.c_str(), config.hname.c_str(),
                        date_text().c_str()));
  if (!mids.mid_text.empty()) out.write(format_text("Message-ID: <%s>\n", mids.mid_text.c_str()));
  mids.mid_text.clear();
  if (!ctx.from_seen) {
    out.write(format_text("From: %s@%s\n", ctx.sender_call.c_str(), ctx.sender_home.c_str()));
  }
  if (ctx.list_reply_to) {
    out.write(format_text("Reply-To: %s@%s\n", ctx.list_name.c_str(), config.hname.c_str()));
  }
  if (!ctx.subject_seen) out.write(format_text("Subject: %s\n", ctx.subject_text.c_str()));
  if (ctx.kind != KIND_DIRECT && !ctx.from_seen && !ctx.reply_to_seen && !ctx.subject_seen &&
      !ctx.to_seen) {
    out.write("\n");
  }
  write_message_text(ctx);
  if (ctx.reply_footer) write_reply_footer(config, ctx);
  out.write("\n/EX\n");

  if (ctx.kind == KIND_RESEND) {
    ctx.resend_copied = true;
    ctx.resend_name = name;
    ctx.resend_at = entry.at;
  }
  return end_record_or_fail(out);
}

void set_option(MessageContext& ctx, ListOption option) {
  switch (option) {
    case ListOption::kConfi: ctx.send_notice = true; break;
    case ListOption::kIsend: ctx.include_sender = true; break;
    case ListOption::kReply: ctx.reply_footer = ctx.list_reply_to = true; break;
    case ListOption::kHrepl: ctx.list_reply_to = true; break;
    case ListOption::kFrepl: ctx.reply_footer = true; break;
    case ListOption::kNone: break;
  }
}

}  // namespace

Outcome explode_message(const RunConfig& config, MidState& mids, MessageContext& ctx) {
  ctx.send_notice = false;
  ctx.reply_footer = false;
  ctx.list_reply_to = false;
  ctx.include_sender = false;
  ctx.sender_has_copy = false;

  if (ctx.kind == KIND_LIST) {
    const Command command = command_of(ctx.subject_text);
    if (command != Command::kNone) return dispatch(config, mids, ctx, command);
  } else {
    // The recipient work file has just been written through the same handle.
    ctx.recipient_source.flush();
    ctx.recipient_source.rewind();
    if (ctx.kind == KIND_RESEND) ctx.send_notice = config.correction_notice;
  }

  std::string line;
  for (;;) {
    const int ended_at_line_feed = read_bounded_line(line, kEntryBuffer, ctx.recipient_source);
    // A last line without a line feed is still a member.
    if (ended_at_line_feed == 0 && line.empty()) break;
    const std::time_t when = current_time();

    const ListLineKind kind = list_line_kind(line);
    bool takes_line = kind != ListLineKind::kComment;
    if (takes_line && ctx.kind == KIND_LIST && is_sender_entry(line, ctx.sender_call)) {
      takes_line = ctx.include_sender;
      if (takes_line) ctx.sender_has_copy = true;
    }
    if (takes_line && kind == ListLineKind::kOption) set_option(ctx, explosion_option(line));
    if (takes_line && kind == ListLineKind::kEntry) {
      VORTASH_TRY(write_copy(config, mids, ctx, line, when));
      if (ctx.kind == KIND_RESEND) break;
    }
    if (ended_at_line_feed == 0) break;
  }
  // The copies were gathered into large writes; all of them are in ofil now.
  if (ctx.output_file.flush()) return Outcome::proceed();
  report(could_not_write(config.ofil));
  return Outcome::end_run(1);
}

}  // namespace vortash
