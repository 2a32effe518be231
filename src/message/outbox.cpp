#include "message/outbox.h"

#include "support/file_identity.h"

#include "message/export_record.h"
#include "message/routing.h"
#include "support/checked_write.h"
#include "support/clock.h"
#include "support/date.h"
#include "support/file_identity.h"
#include "support/format.h"
#include "support/text.h"

namespace vortash {

namespace {

// A string_view need not end in a null character, so it becomes a string before its c_str() goes
// to a %s.
std::string text(std::string_view view) { return std::string(view); }

// The send line of a copy, upper-cased as a whole. An entry without a type
// prefix that names an exploder goes to its mailbox as a private message.
std::string copy_send_line(const RunConfig& config, const MidState& mids, std::string_view sender_call,
                           const Entry& entry, const std::string& name) {
  // With a blank marker write_copy takes no new MID, so when none is carried either, the send line
  // simply ends in blanks.
  const std::string marker(1, config.mid_marker);
  const std::string call = text(sender_call);
  const char* mid = mids.mid_text.c_str();
  std::string line;
  if (!entry.has_type) {
    if (!entry.has_at) {
      line = format_text("S %s < %s %s%s\n", name.c_str(), call.c_str(), marker.c_str(), mid);
    } else if (!names_exploder(entry.text)) {
      line = format_text("S %s @ %s < %s %s%s\n", name.c_str(), entry.at.c_str(), call.c_str(),
                         marker.c_str(), mid);
    } else {
      // The entry's own name is replaced by the bare mailbox name here; an exploder entry without
      // "@" has taken the first branch and keeps its name.
      line = format_text("SP KIVOR @ %s < %s %s%s\n", entry.at.c_str(), call.c_str(), marker.c_str(), mid);
    }
  } else {
    const std::string type(1, entry.type);
    if (!entry.has_at) {
      // The type letter joins the S directly: type "p" and name "w1aw" start the line as "Sp
      // w1aw", which the upper-casing below turns into "SP W1AW".
      line = format_text("S%.1s %s < %s %s%s\n", type.c_str(), name.c_str(), call.c_str(),
                         marker.c_str(), mid);
    } else {
      line = format_text("S%.1s %s @ %s < %s %s%s\n", type.c_str(), name.c_str(), entry.at.c_str(),
                         call.c_str(), marker.c_str(), mid);
    }
  }
  upcase_in_place(line);
  return line;
}

// The copy's one routing line, dated in UTC, with the BBS it names (see
// routing_bbs), already upper-cased.
std::string routing_line(const MidState& mids, const std::string& home, std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  // The offset keeps the number between 65536 and 131071 whatever the 16-bit counter holds;
  // counter 42 gives 65578. It follows the counter even when the MID in mid_text was carried in.
  const long number = 65536L + mids.mid_counter;
  // tm_year counts from 1900, so 126 becomes 26. Adding 100 before the second remainder keeps a
  // year before 1900 from coming out negative: -1 becomes 99.
  const int year = ((utc.tm_year % 100) + 100) % 100;
  if (!mids.mid_text.empty()) {
    return format_text("R:%2.2d%2.2d%2.2d/%2.2d%2.2d %ld@%s $:%s\n", year, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, number, home.c_str(), mids.mid_text.c_str());
  }
  return format_text("R:%2.2d%2.2d%2.2d/%2.2d%2.2d %ld@%s\n", year, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, number, home.c_str());
}

// The text ends in dashes without a line feed, because write_copy opens its end line with one.
std::string reply_footer(const RunConfig& config, const CopyMessage& message) {
  const std::string dashes(77, '-');
  return format_text(
      "\n%s\nPlease use SP %s @ %s to reply to the LIST\n       OR  SP %s @ %s to reply to the SENDER\n%s",
      dashes.c_str(), text(message.list_name).c_str(), config.hname.c_str(),
      text(message.sender_call).c_str(), text(message.sender_home).c_str(), dashes.c_str());
}

}  // namespace

// Keeps a pointer to the work file, which must therefore stay open until the last write_to. A text
// over kKeptLimit is given up early with kept_ still false, and write_to then reads the file again
// for each copy.
void MessageText::load(DosFile& work_file) {
  work_file_ = &work_file;
  kept_ = false;
  dos_text_.clear();
  reply_to_at_.clear();
  work_file.rewind();
  std::string piece;
  std::string plain;
  while (work_file.read_piece(piece, kExportPieceLimit)) {
    plain += piece;
    if (plain.size() > kKeptLimit) return;
  }
  // Only the start of a line can be a header line.
  for (std::size_t at = 0; at < plain.size(); at = plain.find('\n', at) + 1) {
    if (std::string_view(plain).substr(at).starts_with("Reply-To: ")) reply_to_at_.push_back(at);
    // A last line without a line feed must stop the loop here: find would return npos, and npos +
    // 1 wraps to 0 and starts the scan over.
    if (plain.find('\n', at) == std::string::npos) break;
  }
  // The offsets are taken in the DOS text, where each line end before them
  // has gained its CR.
  std::size_t line_ends = 0;
  // The offsets ascend, so one pass over the text serves them all. In "A\nB\nReply-To: " the
  // header is at 4 with two line ends before it, and its offset becomes 6.
  std::size_t counted_to = 0;
  for (std::size_t& at : reply_to_at_) {
    for (; counted_to < at; ++counted_to) {
      if (plain[counted_to] == '\n') ++line_ends;
    }
    at += line_ends;
  }
  append_dos_text(dos_text_, plain);
  kept_ = true;
}

// With list_reply_to set, lines that begin "Reply-To: " go out as "X-Reply-To: ", so that they do
// not compete with the list's own Reply-To line from write_copy. Both the kept and the reread text
// follow this rule.
void MessageText::write_to(RecordFile& out, bool list_reply_to) {
  if (kept_) {
    if (!list_reply_to || reply_to_at_.empty()) {
      out.write_dos(dos_text_);
      return;
    }
    // Writes the text in slices that end just before each header and puts "X-" between them; the
    // header itself opens the next slice, so no character is lost or doubled.
    std::size_t from = 0;
    for (const std::size_t at : reply_to_at_) {
      out.write_dos(std::string_view(dos_text_).substr(from, at - from));
      out.write_dos("X-");
      from = at;
    }
    out.write_dos(std::string_view(dos_text_).substr(from));
    return;
  }
  // Too large to keep: read again from the start, in pieces put back together unchanged.
  work_file_->rewind();
  std::string piece;
  bool line_start = true;
  while (work_file_->read_piece(piece, kExportPieceLimit)) {
    if (list_reply_to && line_start && piece.starts_with("Reply-To: ")) out.write("X-");
    out.write(piece);
    // A line longer than the piece limit arrives in several pieces, and only a piece that follows
    // a line feed may count as the start of a line.
    line_start = piece.back() == '\n';
  }
}

Outcome Outbox::open() {
  if (file_.is_open()) return Outcome::proceed();
  // The lock is on disk before the first byte of the block reaches ofil: a
  // power cut then leaves it standing, and the BBS imports nothing of the
  // block until the next run has cut back what was not put on disk.
  VORTASH_TRY(import_lock_.acquire(config_.ofil, true));
  created_ = !identity_of(config_.ofil).exists;
  if (file_.open(config_.ofil)) return Outcome::proceed();
  report(could_not_open_to_append(config_.ofil));
  import_lock_.release();
  return Outcome::end_run(1);
}

Outcome Outbox::write_out() {
  if (file_.flush()) return Outcome::proceed();
  return failed();
}

bool Outbox::sync() {
  if (!file_.sync()) return false;
  if (created_) {
    if (!sync_parent_directory(config_.ofil)) return false;
    created_ = false;
  }
  return true;
}

Outcome Outbox::close() {
  // The result is kept until the lock has been released, so that a failed close gives up the lock
  // too.
  const bool written = file_.close();
  import_lock_.release();
  if (written) return Outcome::proceed();
  return failed();
}

Outcome Outbox::failed() {
  report(could_not_write(config_.ofil));
  return Outcome::end_run(1);
}

// A MID that the counter file does not cover could be given out again after
// a crash: the run ends instead.
Outcome Outbox::counter_failed() {
  report(could_not_open_for_writing(config_.counter_path));
  return Outcome::end_run(1);
}

// Copies pass false and leave the flush to finish_copies, so a long list does not flush once per
// address; notices, replies and forwards pass true.
Outcome Outbox::end_record(bool write_out) {
  if (!file_.end_record()) return failed();
  if (write_out && !file_.flush()) return failed();
  return Outcome::proceed();
}

void Outbox::message_started(const MessageEvent& message) {
  if (observer_ != nullptr) observer_->message_started(message);
}

void Outbox::tell(RecordKind kind, std::string_view list_name, const std::string& recipient,
                  const std::vector<std::string>* relay_members, std::string_view routed,
                  std::string_view sender_home, bool exploded_before) {
  if (observer_ == nullptr) return;
  observer_->record_written(RecordEvent{kind, list_name, recipient, relay_members, told_mid_, routed,
                                        sender_home, exploded_before});
}

// Must run before the first write_copy of a message: the copies reuse these lines, and stale ones
// would carry the sender, subject and list of the message before.
void Outbox::begin_copies(const CopyMessage& message) {
  // Starting afresh also drops the cached Resent-Sender line, which names the previous list.
  lines_ = CopyLines{};
  const std::string list_name = text(message.list_name);
  const std::string subject = text(message.subject_text);
  lines_.subject_line = format_text("%s\n", subject.c_str());
  if (!message.from_seen) {
    lines_.from_line = format_text("From: %s@%s\n", text(message.sender_call).c_str(),
                                   text(message.sender_home).c_str());
  }
  lines_.reply_to_line = format_text("Reply-To: %s@%s\n", list_name.c_str(), config_.hname.c_str());
  if (!message.subject_seen) lines_.subject_header = format_text("Subject: %s\n", subject.c_str());
  // Only a list or resent message in which none of the four headers was seen gets this blank line.
  // It separates the headers written here from a text that brings none of those itself.
  lines_.empty_line = message.kind != KIND_DIRECT && !message.from_seen && !message.reply_to_seen &&
                      !message.subject_seen && !message.to_seen;
  lines_.footer = reply_footer(config_, message);
}

Outcome Outbox::write_copy(const CopyMessage& message, const CopyAddress& address) {
  RecordFile& out = file_;
  // A carried MID serves this copy; otherwise it takes a new one.
  if (mids_.mid_text.empty() && config_.mid_marker != ' ' && !take_mid(config_, mids_)) {
    return counter_failed();
  }
  told_mid_ = mids_.mid_text;

  const Entry& entry = *address.entry;
  const std::string name = text(address.name);
  out.write(copy_send_line(config_, mids_, message.sender_call, entry, name));
  out.write(lines_.subject_line);
  const std::string routed = upcase_copy(routing_bbs(config_.hname, message.sender_home, message.route_here));
  out.write(routing_line(mids_, routed, address.when));

  std::string recipient;
  const bool relay = !address.relay_header.empty();
  if (relay) {
    // A relay group hands its members to the remote exploder in one copy.
    out.write(address.relay_header);
    recipient = "KIVOR@" + entry.at;
  } else if (!entry.has_at) {
    out.write(format_text("To: %s\n", name.c_str()));
    recipient = name;
  } else {
    out.write(format_text("To: %s@%s\n", name.c_str(), entry.at.c_str()));
    recipient = name + "@" + entry.at;
  }
  // The observer learns the addressee as the BBS reads it from the send line.
  if (!relay) upcase_in_place(recipient);
  const std::time_t now = current_time();
  if (now != lines_.resent_time) {
    lines_.resent_time = now;
    lines_.resent_sender_line = format_text("Resent-Sender: %s@%s (%s)\n", text(message.list_name).c_str(),
                                            config_.hname.c_str(), date_text().c_str());
  }
  out.write(lines_.resent_sender_line);
  if (!mids_.mid_text.empty()) out.write(format_text("Message-ID: <%s>\n", mids_.mid_text.c_str()));
  mids_.mid_text.clear();
  out.write(lines_.from_line);
  if (address.list_reply_to) out.write(lines_.reply_to_line);
  out.write(lines_.subject_header);
  if (lines_.empty_line) out.write("\n");
  message.text->write_to(out, address.list_reply_to);
  if (address.reply_footer) out.write(lines_.footer);
  out.write("\n/EX\n");

  tell(relay ? RecordKind::kRelayCopy : RecordKind::kCopy, message.list_name, recipient,
       relay ? address.relay_members : nullptr, routed, message.sender_home, message.exploded_before);
  return end_record(false);
}

// Copies may still be buffered until this call, so a write error can first show up here.
Outcome Outbox::finish_copies() {
  if (file_.flush()) return Outcome::proceed();
  return failed();
}

// Unlike write_copy, this takes a new MID whatever the marker setting and overwrites any MID still
// pending in mid_text.
bool Outbox::take_own_mid() {
  if (!take_mid(config_, mids_)) return false;
  told_mid_ = mids_.mid_text;
  return true;
}

// The Date: and Message-ID: headers of a notice, reply or forward; the MID is
// used up by the Message-ID: line, so no later message carries it again.
void Outbox::write_date_and_message_id() {
  file_.write(format_text("Date: %s\n", date_text().c_str()));
  file_.write(format_text("Message-ID: <%s>\n", mids_.mid_text.c_str()));
  mids_.mid_text.clear();
}

// The head of every message written back to the sender: notices and service
// replies alike, sent from this BBS's short name, always with a marked MID.
bool Outbox::write_reply_head(std::string_view call, std::string_view home, const std::string& subject_line,
                              std::string_view sender_name, std::string_view sender_bbs,
                              const std::string& subject_header) {
  // The MID comes before the first write, so a failed counter save leaves no half-written record
  // in ofil.
  if (!take_own_mid()) return false;
  const std::string marker(1, config_.marker_text());
  file_.write(format_text("SP %s @ %s < %s %s%s\n", text(call).c_str(), text(home).c_str(),
                          config_.short_hname.c_str(), marker.c_str(), mids_.mid_text.c_str()));
  // The subject line and the subject header are written as given, so the caller must supply their
  // line feeds, including the blank line that ends the headers.
  file_.write(subject_line);
  file_.write(format_text("To: %s@%s\n", text(call).c_str(), text(home).c_str()));
  write_date_and_message_id();
  file_.write(format_text("Sender: %s@%s\n", text(sender_name).c_str(), text(sender_bbs).c_str()));
  file_.write(subject_header);
  return true;
}

Outcome Outbox::write_notice(const NoticeRequest& notice) {
  const std::string subject = text(notice.subject_text);
  const std::string subject_line = starts_with_nocase(subject, "Re:")
                                       ? format_text("%s\n", subject.c_str())
                                       : format_text("Re: %s\n", subject.c_str());
  if (!write_reply_head(notice.sender_call, notice.sender_home, subject_line, notice.list_name, config_.hname,
                        format_text("Subject: Re: %s\n\n", subject.c_str()))) {
    return counter_failed();
  }
  if (notice.readdressed) {
    file_.write(format_text("Please be advised that your message to %s required re-addressing\n"
                            "at %s . The message has been re-addressed to:\n\n",
                            text(notice.to_name).c_str(), config_.hname.c_str()));
    file_.write(format_text("\t\t %s@%s\n\n", text(notice.new_name).c_str(), text(notice.new_at).c_str()));
  }
  if (notice.reached_no_one) {
    file_.write(format_text("Please be advised that the list %s at %s has no members:\n"
                            "your message was sent to no one.\n\n",
                            text(notice.list_name).c_str(), config_.hname.c_str()));
  }
  file_.write("The above message was processed this date\n");
  file_.write(format_text("using VORTASH release %s by TARNEL.\n/EX\n", text(kReleaseText).c_str()));
  tell(RecordKind::kNotice, notice.list_name, text(notice.sender_call) + "@" + text(notice.sender_home));
  return end_record(true);
}

Outcome Outbox::write_service_reply(const ReplyRequest& reply,
                                    const std::function<void(ReplyBody&)>& body) {
  if (!write_reply_head(reply.sender_call, reply.sender_home, reply.subject_line, reply.list_file_name,
                        config_.short_hname, reply.subject_header)) {
    return counter_failed();
  }
  // The callback runs once, between the finished head and the closing lines, and writes straight
  // into the open record; it must not write an end line of its own.
  ReplyBody sink(file_);
  body(sink);
  file_.write(format_text("VORTASH List Services Release %s by TARNEL.\n/EX\n", text(kReleaseText).c_str()));
  tell(RecordKind::kServiceReply, reply.list_file_name,
       text(reply.sender_call) + "@" + text(reply.sender_home));
  return end_record(true);
}

Outcome Outbox::write_sysop_forward(const ReplyRequest& reply) {
  // The forward names the sender as its origin, so the SYSOP can answer the station.
  if (!take_own_mid()) return counter_failed();
  const std::string marker(1, config_.marker_text());
  file_.write(format_text("SP SYSOP @ %s < %s %s%s\n", config_.short_hname.c_str(),
                          text(reply.sender_call).c_str(), marker.c_str(), mids_.mid_text.c_str()));
  file_.write(reply.subject_line);
  file_.write(format_text("To: sysop@%s\n", config_.short_hname.c_str()));
  write_date_and_message_id();
  file_.write(format_text("From: %s@%s\n", text(reply.sender_call).c_str(), text(reply.sender_home).c_str()));
  // Nothing is written after this text, so it must carry the blank line and the "/EX" line that
  // close the record.
  file_.write(reply.forward_last_line);
  tell(RecordKind::kSysopForward, reply.list_file_name, "SYSOP@" + config_.short_hname);
  return end_record(true);
}

}  // namespace vortash
