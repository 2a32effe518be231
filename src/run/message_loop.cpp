#include "run/message_loop.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "lists/list_content.h"
#include "lists/list_file.h"
#include "message/export_record.h"
#include "message/outbox.h"
#include "relay/explosion.h"
#include "relay/header_scan.h"
#include "relay/notice.h"
#include "relay/readdress.h"
#include "run/run_lock.h"
#include "run/journal.h"
#include "run/startup.h"
#include "support/checked_write.h"
#include "support/date.h"
#include "support/file_identity.h"
#include "support/format.h"
#include "support/import_lock.h"
#include "support/stop_request.h"
#include "support/text.h"

namespace vortash {

namespace {

std::string_view without_line_feed(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

// A record that is not processed is still read through its end line, so that
// none of its lines is taken for a send line.
void skip_record(DosFile& ifil) {
  std::string line;
  if (!ifil.read_piece(line, kExportPieceLimit)) return;  // the subject line
  while (ifil.read_piece(line, kExportPieceLimit)) {
    if (is_end_line(line)) return;
  }
}

// The subject tag of a list message: the word after a leading "#".
void take_subject_tag(MessageContext& ctx) {
  const std::string subject = ctx.subject_text;
  if (subject.empty() || subject.front() != '#') return;
  const std::size_t start = subject.find_first_not_of(" \t", 1);
  if (start == std::string::npos) {
    ctx.subject_text.clear();
    return;
  }
  const std::size_t end = subject.find_first_of(" \t", start);
  ctx.subject_tag = subject.substr(start, end == std::string::npos ? end : end - start);
  ctx.subject_text = end == std::string::npos ? std::string() : subject.substr(end + 1);
}

// A work file is created once per run and held open; every later message
// empties it. It is never closed after being emptied while the run goes on,
// nor removed and made anew: a file system such as ext4 writes a file out to
// disk at once in either case, and every message would wait on the disk. A
// directory standing at the path stays, and the open fails as it should.
bool take_work_file(DosFile& held, DosFile& file, const char* path) {
  if (held.is_open() && !held.failed()) {
    file = std::move(held);
    if (file.empty_out()) return true;
  }
  held.close();
  ::unlink(path);
  return file.open(path, OpenMode::kWriteUpdate);
}

Outcome create_recipient_work_file(RunFiles& work, MessageContext& ctx) {
  if (take_work_file(work.recipients, ctx.recipient_source, kRecipientWorkFile)) {
    return Outcome::proceed();
  }
  report(could_not_open_for_writing(kRecipientWorkFile));
  return Outcome::end_run(2);
}

// A message whose addressee has no list is re-addressed: its one recipient is
// the addressee at the BBS of the send line, or the SYSOP of this BBS when
// that address leads straight back here.
Outcome set_up_resend(const RunConfig& config, RunFiles& work, MessageContext& ctx) {
  ctx.kind = KIND_RESEND;
  VORTASH_TRY(create_recipient_work_file(work, ctx));
  ctx.readdressed_to_sysop = readdress_leads_back(config, ctx.to_at, ctx.send_line);
  if (ctx.readdressed_to_sysop) {
    ctx.recipient_source.write(format_text("%s@%s\n", std::string(kLoopMailbox).c_str(),
                                           config.short_hname.c_str()));
  } else {
    ctx.recipient_source.write(format_text("%s@%s\n", ctx.to_name.c_str(), ctx.to_at.c_str()));
  }
  ctx.list_name = "RESEND";
  ctx.list_log_name = ctx.list_name;
  return Outcome::proceed();
}

// A list file that holds a NUL byte is no text: the run ends at its message
// as for a list it cannot read, before anything goes to garbage addresses.
// A list without members is one nobody has joined yet; it is named once per
// run, since its messages give no copy.
Outcome check_list_content(RunFiles& work, MessageContext& ctx) {
  const ListContent content = scan_list_content(ctx.recipient_source);
  if (content.binary) {
    report(format_text("Could not use %s: it is not a text file\n\n", ctx.list_path.c_str()));
    return Outcome::end_run(2);
  }
  if (!content.has_member && work.empty_lists_named.insert(ctx.list_path).second) {
    report(format_text("WARNING: list %s has no members\n", ctx.list_path.c_str()));
  }
  ctx.list_mentions_route_here = content.mentions_route_here;
  ctx.list_without_members = !content.has_member;
  return Outcome::proceed();
}

Outcome decide_kind(const RunConfig& config, RunFiles& work, MessageContext& ctx) {
  if (starts_with_nocase(ctx.to_name, "kivor")) {
    ctx.kind = KIND_DIRECT;
    ctx.has_signature = false;
    if (!is_safe_log_name(config, ctx.to_name)) ctx.list_log_name = "KIVOR";
    return create_recipient_work_file(work, ctx);
  }
  // A name that could steer a path away from the list directory has no list.
  if (!is_safe_list_name(config, ctx.to_name)) return set_up_resend(config, work, ctx);

  ctx.list_path = config.list_file_path(ctx.to_name);
  ctx.signature_path = config.signature_file_path(ctx.to_name);
  {
    // Whether the list has a signature is learned by opening it. A file that
    // stands there but cannot be read is left out of the copies, and named
    // once per run; a folder of that name is no signature.
    DosFile signature;
    ctx.has_signature = open_case_blind(signature, ctx.signature_path, OpenMode::kRead);
    const int error = signature.open_error();
    if (!ctx.has_signature && error != ENOENT && error != ENOTDIR && error != EISDIR &&
        work.unreadable_signatures_named.insert(ctx.signature_path).second) {
      report(format_text("WARNING: could not read signature file %s: the copies go out without it\n",
                         ctx.signature_path.c_str()));
    }
  }
  // The list is only read through this handle: every change to it goes
  // through the list copy file, so a list the run may not write is a list all
  // the same. One that stands there but cannot even be read is a fault, never
  // a reason to send the list's mail somewhere else.
  if (open_case_blind(ctx.recipient_source, ctx.list_path, OpenMode::kRead)) {
    ctx.kind = KIND_LIST;
    return check_list_content(work, ctx);
  }
  const int error = ctx.recipient_source.open_error();
  if (error != ENOENT && error != ENOTDIR && error != EISDIR) {
    report(could_not_open_for_reading(ctx.list_path));
    return Outcome::end_run(2);
  }
  return set_up_resend(config, work, ctx);
}

// A list directory that holds no list at all (a new one, or the wrong one)
// re-addresses every list message to its own name; the run says so once,
// before its first message.
void warn_if_no_lists(const RunConfig& config) {
  const std::string dir = config.list_directory();
  if (!holds_list_file(dir)) report(format_text("WARNING: no list files in %s\n", dir.c_str()));
}

// Without its list directory every list message would be re-addressed to the
// list's own name and every sender told so: the run ends before anything.
Outcome check_list_directory(const RunConfig& config) {
  const std::string dir = config.list_directory();
  DIR* handle = ::opendir(dir.c_str());
  if (handle != nullptr) {
    ::closedir(handle);
    return Outcome::proceed();
  }
  report(could_not_open_directory(dir));
  return Outcome::end_run(1);
}

// A run that appends to its own export file would read its output back
// without end.
Outcome check_output_is_not_input(const RunConfig& config) {
  struct stat in {};
  struct stat out {};
  if (::stat(config.ifil.c_str(), &in) == 0 && ::stat(config.ofil.c_str(), &out) == 0 &&
      in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
    report(could_not_use_as_output(config.ofil));
    return Outcome::end_run(1);
  }
  return Outcome::proceed();
}

Outcome check_lock_names(const RunConfig& config);

Outcome check_lock_names(const RunConfig& config) {
  const std::string fault = lock_name_fault(config);
  if (fault.empty()) return Outcome::proceed();
  report(fault);
  return Outcome::end_run(1);
}

// A work file that could not be written whole would send every recipient a
// cut-off copy.
Outcome check_work_files(MessageContext& ctx) {
  if (!ctx.work_file.flush()) {
    report(could_not_write(kMessageWorkFile));
    return Outcome::end_run(2);
  }
  if (ctx.kind != KIND_LIST && !ctx.recipient_source.flush()) {
    report(could_not_write(kRecipientWorkFile));
    return Outcome::end_run(2);
  }
  return Outcome::proceed();
}

// One message record, from its set-up to its close.
Outcome process_message(const RunConfig& config, Outbox& outbox, RunFiles& work, Journal& journal,
                        const std::string& send_line, const std::string& subject_line, DosFile& ifil) {
  MessageContext ctx;
  VORTASH_TRY(set_up_message(config, work, send_line, ctx));
  // Recorded before anything of the record is logged or sent.
  VORTASH_TRY(journal.before_record(message_log_path(config, ctx)));
  VORTASH_TRY(open_message_log(config, work, subject_line, ctx));
  outbox.message_started(MessageEvent{ctx.kind, ctx.list_name, ctx.to_name, ctx.to_at, ctx.sender_call});
  MessageHeader header = scan_message(config, ctx, ifil);
  // An end of the export file that could not be checked may be a record the
  // BBS is still writing: nothing of it goes out.
  VORTASH_TRY(journal.export_failure());
  append_signature(ctx);
  VORTASH_TRY(check_work_files(ctx));
  VORTASH_TRY(journal.open_output());
  find_sender_home(config, header);
  if (header.carried_mid) outbox.carry_mid(*header.carried_mid);
  VORTASH_TRY(explode_message(config, outbox, ctx, header));
  VORTASH_TRY(write_notice(outbox, ctx, header));
  VORTASH_TRY(end_message(config, outbox, work, ctx, header));
  return journal.after_record(ifil, ctx.list_replacement);
}

}  // namespace

// True iff the two paths name the same place, whether or not a file stands there.
bool same_path(const std::string& a, const std::string& b) {
  std::error_code ec;
  const auto left = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec), ec);
  const auto right = std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec), ec);
  return left == right;
}

std::string lock_name_fault(const RunConfig& config) {
  const std::string run_lock = run_lock_path(config.counter_path);
  const struct {
    const std::string& path;
    const char* role;
  } files[] = {{config.ofil, "output"}, {config.ifil, "input"}};
  for (const auto& file : files) {
    const std::string lock = import_lock_path(file.path);
    if (same_path(lock, file.path)) {
      return format_text("Could not use %s as %s: it would be its own lock file\n\n", file.path.c_str(),
                         file.role);
    }
    if (same_path(lock, run_lock)) {
      return format_text("Could not use %s as %s: its lock file %s is the run lock\n\n", file.path.c_str(),
                         file.role, lock.c_str());
    }
  }
  return std::string();
}

Outcome set_up_message(const RunConfig& config, RunFiles& work, const std::string& send_line,
                       MessageContext& ctx) {
  const SendLineFields fields = parse_send_line(send_line);
  ctx.send_line = send_line;
  ctx.to_name = fields.to_name;
  ctx.to_at = fields.to_at;
  ctx.sender_call = fields.sender_call;
  ctx.list_name = ctx.to_name;
  ctx.list_log_name = ctx.to_name;

  if (!take_work_file(work.message, ctx.work_file, kMessageWorkFile)) {
    report(could_not_open_for_writing(kMessageWorkFile));
    return Outcome::end_run(2);
  }
  return decide_kind(config, work, ctx);
}

std::string message_log_path(const RunConfig& config, const MessageContext& ctx) {
  return config.list_log_path(ctx.list_log_name);
}

Outcome open_message_log(const RunConfig& config, RunFiles& work, const std::string& subject_line,
                         MessageContext& ctx) {
  const std::string log_path = message_log_path(config, ctx);
  // A list log stays open for the rest of the run once a message opened it:
  // the run neither opens nor closes it for every message.
  if (const auto held = work.logs.find(log_path); held != work.logs.end() && held->second.file.is_open()) {
    ctx.log_file = std::move(held->second.file);
  } else {
    if (held != work.logs.end()) work.logs.erase(held);
    if (!ctx.log_file.open(log_path, OpenMode::kAppend)) {
      report(could_not_open_to_append(log_path));
      return Outcome::end_run(2);
    }
    // Held open only while few are; the others are opened for each message.
    if (work.logs.size() < kHeldLogLimit) work.logs[log_path].opened = ctx.log_file.identity();
  }
  ctx.log_file.write(format_text("# Processed by VORTASH rel.%s %s\n",
                                 std::string(kReleaseText).c_str(), date_text().c_str()));
  if (ctx.readdressed_to_sysop) {
    ctx.log_file.write(leads_back_log_line(config, ctx.to_name, ctx.to_at));
  }
  ctx.log_file.write(ctx.send_line);

  ctx.subject_text = std::string(without_line_feed(subject_line));
  if (ctx.kind == KIND_LIST) take_subject_tag(ctx);
  ctx.log_file.write(subject_line);
  return Outcome::proceed();
}

Outcome begin_message(const RunConfig& config, RunFiles& work, const std::string& send_line,
                      const std::string& subject_line, MessageContext& ctx) {
  VORTASH_TRY(set_up_message(config, work, send_line, ctx));
  return open_message_log(config, work, subject_line, ctx);
}

Outcome end_message(const RunConfig& config, Outbox& outbox, RunFiles& work, MessageContext& ctx,
                    const MessageHeader& header) {
  // Every record of the message is in ofil before the message counts as done.
  VORTASH_TRY(outbox.write_out());
  const std::string log_path = message_log_path(config, ctx);
  if (const auto held = work.logs.find(log_path); held != work.logs.end()) {
    held->second.file = std::move(ctx.log_file);
  } else {
    ctx.log_file.close();
  }
  // The work files stay open for the next message.
  work.message = std::move(ctx.work_file);
  if (ctx.kind == KIND_LIST) {
    ctx.recipient_source.close();
  } else {
    work.recipients = std::move(ctx.recipient_source);
  }

  // Reply-To.log is opened by the first message that can and stays open for
  // the rest of the run; each line is written out before the next message.
  DosFile& reply_log = work.reply_log;
  if (!reply_log.is_open() && !reply_log.open(config.reply_log_path, OpenMode::kAppend)) {
    // Named once per run: the same text for every message would bury the
    // run's other texts. Later messages try again.
    if (!work.reply_log_reported) report(could_not_open_to_append(config.reply_log_path));
    work.reply_log_reported = true;
    return Outcome::proceed();
  }
  // Written out with the block: a record after the block's checkpoint is
  // done again, and logged again, by the run after a crash.
  reply_log.write(format_text("%s %s@%s\n", ctx.sender_call.c_str(), ctx.sender_call.c_str(),
                              header.sender_home.c_str()));
  return Outcome::proceed();
}

int finish_run(RunFiles& files, Journal& journal, DosFile& ifil) {
  files.message.close();
  files.recipients.close();
  // The run and its output are complete even when the counter cannot be saved.
  const int status = journal.finish(ifil);
  files.logs.clear();
  files.reply_log.close();
  // Only the work files go: a folder of that name stays, empty or not.
  ::unlink(kMessageWorkFile);
  ::unlink(kRecipientWorkFile);
  return status;
}

int message_loop(const RunConfig& config, DosFile& ifil, RunObserver* observer) {
  Outcome ready = check_list_directory(config);
  if (!ready.ok()) return ready.exit_status();
  ready = check_output_is_not_input(config);
  if (!ready.ok()) return ready.exit_status();
  ready = check_lock_names(config);
  if (!ready.ok()) return ready.exit_status();
  RunLock lock;
  ready = lock.acquire(run_lock_path(config.counter_path));
  if (!ready.ok()) return ready.exit_status();
  // The run that held the lock may have processed and deleted the export
  // file meanwhile: what counts is the file that stands there now.
  if (lock.waited()) {
    ready = open_input(config, ifil);
    if (!ready.ok()) return ready.exit_status();
  }
  RunFiles files;
  MidState mids;
  Outbox outbox(config, mids, observer);
  Journal journal(config, files, mids, outbox);
  ready = journal.resume(ifil);
  if (!ready.ok()) return ready.exit_status();
  ifil.set_end_check([&] { return journal.export_grown(ifil); });

  bool first = true;
  std::string line;
  for (;;) {
    // A stop signal ends the run between records, never inside one.
    if (const Outcome stop = stop_if_requested(); !stop.ok()) {
      return journal.abandon(stop.exit_status());
    }
    if (!ifil.read_piece(line, kExportPieceLimit)) break;
    if (!is_send_line(line)) continue;
    const std::string send_line = line;
    journal.next_record_number();

    // Every later step compares with the sender's call over its length: an
    // empty call would match every list line.
    const SendLineFields fields = parse_send_line(send_line);
    if (fields.to_name.empty() || fields.sender_call.empty()) {
      const std::string shown(without_line_feed(send_line));
      report(format_text("WARNING: skipped message without addressee or sender: %s\n",
                         shown.c_str()));
      skip_record(ifil);
      continue;
    }
    // An export cut short after a send line must not send an empty message to a whole list.
    std::string subject_line;
    if (!ifil.read_piece(subject_line, kExportPieceLimit)) break;

    if (first) warn_if_no_lists(config);
    first = false;
    const Outcome done = process_message(config, outbox, files, journal, send_line, subject_line, ifil);
    if (!done.ok()) return journal.abandon(done.exit_status());
  }
  // The end that was met may not be trusted when the export file's lock
  // could not be taken.
  if (const Outcome checked = journal.export_failure(); !checked.ok()) {
    return journal.abandon(checked.exit_status());
  }
  return finish_run(files, journal, ifil);
}

}  // namespace vortash
