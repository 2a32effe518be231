#include "check/preview.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "check/capture.h"
#include "check/directory_checks.h"
#include "check/lint.h"
#include "check/output.h"
#include "check/run_files.h"
#include "lists/list_content.h"
#include "lists/list_file.h"
#include "message/export_record.h"
#include "message/outbox.h"
#include "message/routing.h"
#include "message/run_config.h"
#include "relay/readdress.h"
#include "run/fbb_conf.h"
#include "run/journal.h"
#include "run/run.h"
#include "run/startup.h"
#include "support/dos_file.h"
#include "support/file_identity.h"
#include "support/format.h"
#include "support/text.h"

namespace vortash::check {

namespace {

namespace fs = std::filesystem;

// The private copy keeps the exploder's default names, so that the run in it
// needs no paths of its own: the list directory "sys", the list logs and the
// work files in the directory itself.
constexpr const char* kPrivateListDir = "sys";
constexpr const char* kPrivateInput = "vortash.exp";
constexpr const char* kPrivateOutput = "vortash.imp";

// The temporary directory of one preview and the state the runs in it change:
// the current directory and VTX, both put back, and the directory removed,
// however the preview ends.
class PrivateDirectory {
 public:
  PrivateDirectory() = default;
  // The directory itself goes after the current directory and VTX are back.
  ~PrivateDirectory() {
    std::error_code ec;
    if (entered_) fs::current_path(old_cwd_, ec);
    if (old_vtx_) setenv("VTX", old_vtx_->c_str(), 1);
  }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  bool create(std::string& error) {
    if (!dir_.create("vortash-check-")) {
      error = "cannot create a temporary directory";
      return false;
    }
    return true;
  }

  const std::string& path() const { return dir_.path(); }

  // Enters the directory and hides VTX: the runs in it get every setting on
  // their command line.
  bool enter(std::string& error) {
    std::error_code ec;
    old_cwd_ = fs::current_path(ec);
    if (!ec) fs::current_path(path(), ec);
    if (ec) {
      error = format_text("cannot enter %s: %s", path().c_str(), ec.message().c_str());
      return false;
    }
    entered_ = true;
    if (const char* vtx = std::getenv("VTX")) {
      old_vtx_ = vtx;
      unsetenv("VTX");
    }
    return true;
  }

 private:
  TempDirectory dir_;
  fs::path old_cwd_;
  bool entered_ = false;
  std::optional<std::string> old_vtx_;
};

// Copies what the exploder reads of the list directory: the list files and
// signature files (every case of their names, since a list is found without
// regard to case) and the counter file. The copy is byte for byte, so the
// runs read exactly what the real run would read.
bool copy_list_directory(const std::string& ddir, const std::string& target, std::string& error) {
  std::error_code ec;
  fs::create_directory(target, ec);
  fs::directory_iterator it(ddir, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool wanted = name == kCounterFileName || is_list_or_signature_name(name);
    std::error_code type_ec;
    if (!wanted || !it->is_regular_file(type_ec)) continue;
    // A file the run cannot read is left out: a message to such a list is
    // judged on the real file before it runs, and a signature the run cannot
    // read is one it never appends.
    if (!DosFile().open(it->path().string(), OpenMode::kRead)) continue;
    fs::copy_file(it->path(), fs::path(target) / name, ec);
    if (ec) {
      error = format_text("cannot copy %s: %s", it->path().string().c_str(), ec.message().c_str());
      return false;
    }
  }
  if (ec) {
    error = format_text("cannot read directory %s: %s", ddir.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

// The command line of every private run: the settings the user's arguments
// (and VTX) gave, spelled out, with the default file names.
std::vector<std::string> private_arguments(const RunConfig& config) {
  std::vector<std::string> args = {"vortash"};
  args.push_back(std::string("-i") + (config.mid_marker == ' ' ? '-' : config.mid_marker));
  args.push_back(config.correction_notice ? "-a+" : "-a-");
  args.push_back(config.log_suffix == ".log" ? "-t-" : "-t+");
  // The private run reads a copy of the export file, which no forward block
  // names, so it is told the forward name that the real run learned.
  if (!config.forward_name.empty()) {
    args.push_back("-b");
    args.push_back(config.forward_name);
  }
  args.push_back(config.hname);
  return args;
}

// The name the real run logs a message under: its list, RESEND for a
// re-addressed message, and KIVOR for a direct one whose name makes no safe log name.
std::string log_name_of(const RunConfig& config, const MessagePreview& message) {
  if (message.kind == PreviewKind::kDirect && !is_safe_log_name(config, message.to_name)) {
    return "KIVOR";
  }
  return message.list;
}

std::string without_line_feed(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

enum class NextRecord { kRead, kEndOfFile, kCannotWrite };

// Reads the next message record of the export file, by the rules of the
// message loop, into the private input file, and labels `message` with its
// send line and subject.
NextRecord next_record(DosFile& in, MessagePreview& message) {
  std::string line;
  do {
    if (!in.read_piece(line, kExportPieceLimit)) return NextRecord::kEndOfFile;
  } while (!is_send_line(line));

  DosFile record;
  if (!record.open(kPrivateInput, OpenMode::kWrite)) return NextRecord::kCannotWrite;
  record.write(line);
  message.send_line = without_line_feed(line);
  const SendLineFields fields = parse_send_line(line);
  message.to_name = fields.to_name;
  message.to_at = fields.to_at;
  message.sender = fields.sender_call;
  if (fields.to_name.empty() || fields.sender_call.empty()) {
    message.kind = PreviewKind::kSkipped;
    message.skip_reason = "no addressee or sender";
  }
  if (!in.read_piece(line, kExportPieceLimit)) {
    if (message.kind != PreviewKind::kSkipped) {
      message.kind = PreviewKind::kSkipped;
      message.skip_reason = "the send line is the last line";
    }
    return record.close() ? NextRecord::kRead : NextRecord::kCannotWrite;
  }
  record.write(line);
  message.subject = without_line_feed(line);
  while (in.read_piece(line, kExportPieceLimit)) {
    record.write(line);
    if (is_end_line(line)) break;
  }
  return record.close() ? NextRecord::kRead : NextRecord::kCannotWrite;
}

// Learns from the run itself what it made of a message: its kind and every
// record the outbox wrote for it.
class PreviewObserver : public RunObserver {
 public:
  PreviewObserver(MessagePreview& message, const std::string& hname) : message_(message), hname_(hname) {}

  void message_started(const MessageEvent& event) override {
    switch (event.kind) {
      case KIND_LIST: message_.kind = PreviewKind::kList; break;
      case KIND_DIRECT: message_.kind = PreviewKind::kDirect; break;
      case KIND_RESEND: message_.kind = PreviewKind::kReaddressed; break;
    }
    message_.list = std::string(event.list_name);
  }

  void record_written(const RecordEvent& record) override {
    switch (record.kind) {
      case RecordKind::kCopy:
        ++message_.copies;
        message_.exploded_before = message_.exploded_before || record.exploded_before;
        message_.copies_to.emplace_back(record.recipient);
        message_.copies_routing.push_back(
            copy_routing(hname_, record.recipient, record.routing_bbs, record.sender_home));
        if (message_.copies_routing.back().held) ++message_.held;
        break;
      case RecordKind::kRelayCopy: {
        RelayCopy relay{std::string(record.recipient), 0, {},
                        copy_routing(hname_, record.recipient, record.routing_bbs, record.sender_home)};
        if (record.relay_members != nullptr) relay.carries = *record.relay_members;
        relay.members = static_cast<long>(relay.carries.size());
        if (relay.routing.held) ++message_.held;
        message_.relay_copies.push_back(std::move(relay));
        break;
      }
      case RecordKind::kNotice: ++message_.notices; break;
      case RecordKind::kServiceReply: ++message_.service_replies; break;
      case RecordKind::kSysopForward: ++message_.sysop_forwards; break;
    }
  }

 private:
  MessagePreview& message_;
  const std::string& hname_;
};

// The private copy of the list file of a message to a list, found as the
// run finds it; empty when the send line names no list of the directory.
std::string private_list_path(const MessagePreview& message) {
  if (message.kind == PreviewKind::kSkipped || starts_with_nocase(message.to_name, "kivor")) return {};
  RunConfig private_config;
  private_config.ddir = kPrivateListDir;
  if (!is_safe_list_name(private_config, message.to_name)) return {};
  std::string path = private_config.list_file_path(message.to_name);
  DosFile list;
  return open_case_blind(list, path, OpenMode::kRead) ? path : std::string();
}

// The real list file of a message to `to_name` as the run composes its path,
// with the file's own name when it is found in another case.
std::string real_list_path(const RunConfig& config, const std::string& run_dir, const std::string& to_name) {
  const std::string composed = config.list_file_path(to_name);
  std::string found = from_run_dir(run_dir, composed);
  DosFile list;
  static_cast<void>(open_case_blind(list, found, OpenMode::kRead));
  const std::string own_name = fs::path(found).filename().string();
  return composed.substr(0, composed.size() - fs::path(composed).filename().string().size()) + own_name;
}

// A message that the real run would fail on before it writes anything of it:
// what the preview learned of its output does not happen.
void forget_output(MessagePreview& message) {
  message.copies = message.notices = message.service_replies = message.sysop_forwards = 0;
  message.held = 0;
  message.copies_to.clear();
  message.copies_routing.clear();
  message.relay_copies.clear();
}

// The exploder's texts of one run, without the banner that every run prints.
std::vector<std::string> notes_of(std::string text, const std::string& banner) {
  if (!banner.empty() && text.starts_with(banner)) text.erase(0, banner.size());
  std::vector<std::string> notes;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) notes.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return notes;
}

std::string counted(long n, const char* one, const char* many) {
  return format_text("%ld %s", n, n == 1 ? one : many);
}

std::string produced_text(long copies, long relays, const std::string& relay_detail, long notices,
                          long replies, long forwards, long other, long held) {
  std::string text = counted(copies, "copy", "copies") + ", " +
                     counted(relays, "relay copy", "relay copies") + relay_detail + ", " +
                     counted(notices, "notice", "notices") + ", " +
                     counted(replies, "service reply", "service replies") + ", " +
                     counted(forwards, "SYSOP forward", "SYSOP forwards");
  if (other > 0) text += ", " + counted(other, "other record", "other records");
  if (held > 0) text += format_text(", %ld held by the BBS", held);
  return text;
}

// What a copy's line under --members adds about its routing line.
std::string routing_note(const CopyRouting& routing) {
  if (routing.held) {
    return format_text(" (held by the BBS: its routing line names %s)", shown(routing.bbs).c_str());
  }
  if (routing.names_other_bbs) return format_text(" (routing line names %s)", shown(routing.bbs).c_str());
  if (routing.teaches_wrong_home) {
    return format_text(" (routing line names this BBS: the BBSs it reaches learn it as the sender's home)");
  }
  return "";
}

std::string message_heading(const MessagePreview& m) {
  std::string what;
  switch (m.kind) {
    case PreviewKind::kList: what = format_text("list %s", shown(m.list).c_str()); break;
    case PreviewKind::kDirect:
      what = format_text("direct to %s", shown(m.to_name).c_str());
      break;
    case PreviewKind::kReaddressed:
      what = format_text("re-addressed to %s@%s", shown(m.to_name).c_str(), shown(m.to_at).c_str());
      if (m.leads_back) what += " (leads back to this BBS: sent to the SYSOP)";
      break;
    case PreviewKind::kSkipped:
      return format_text("message %ld: skipped (%s): %s\n", m.number, m.skip_reason.c_str(),
                         shown(m.send_line).c_str());
  }
  if (m.exploded_before) what += " (exploded here before: sent to the SYSOP)";
  return format_text("message %ld: %s, from %s, subject \"%s\"\n", m.number, what.c_str(),
                     shown(m.sender).c_str(), shown(m.subject).c_str());
}

struct Totals {
  long messages = 0, list = 0, direct = 0, readdressed = 0, skipped = 0;
  long copies = 0, relay_copies = 0, relay_members = 0;
  long notices = 0, service_replies = 0, sysop_forwards = 0, other = 0, held = 0;
};

Totals totals_of(const PreviewResult& result) {
  Totals t;
  for (const MessagePreview& m : result.messages) {
    ++t.messages;
    switch (m.kind) {
      case PreviewKind::kList: ++t.list; break;
      case PreviewKind::kDirect: ++t.direct; break;
      case PreviewKind::kReaddressed: ++t.readdressed; break;
      case PreviewKind::kSkipped: ++t.skipped; break;
    }
    t.copies += m.copies;
    t.relay_copies += static_cast<long>(m.relay_copies.size());
    for (const RelayCopy& relay : m.relay_copies) t.relay_members += relay.members;
    t.notices += m.notices;
    t.service_replies += m.service_replies;
    t.sysop_forwards += m.sysop_forwards;
    t.other += m.other;
    t.held += m.held;
  }
  return t;
}

// For each copy its recipient, for each relay copy its exploder and the
// members it carries.
std::string member_lines(const MessagePreview& m) {
  std::string text;
  for (std::size_t i = 0; i < m.copies_to.size(); ++i) {
    text += format_text("    copy to %s%s\n", shown(m.copies_to[i]).c_str(),
                        routing_note(m.copies_routing[i]).c_str());
  }
  for (const RelayCopy& relay : m.relay_copies) {
    std::string carried;
    for (const std::string& address : relay.carries) {
      carried += (carried.empty() ? "" : ", ") + shown(address);
    }
    text += format_text("    relay copy to %s for %s%s\n", shown(relay.to).c_str(),
                        carried.empty() ? "no members" : carried.c_str(), routing_note(relay.routing).c_str());
  }
  return text;
}

std::string json_list(const std::vector<std::string>& texts) {
  std::string json = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    json += (i == 0 ? "" : ", ") + json_quoted(texts[i]);
  }
  return json + "]";
}

// The lines of `text` that `other` does not hold (one of each of its lines
// is taken away), in their order.
std::vector<std::string> lines_not_in(const std::string& text, const std::string& other) {
  std::vector<std::string> others = notes_of(other, "");
  std::vector<std::string> lines;
  for (std::string& line : notes_of(text, "")) {
    const auto same = std::find(others.begin(), others.end(), line);
    if (same != others.end()) {
      others.erase(same);
    } else {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

// The addressee of the first record of the export file that the run
// processes (one with an addressee and a sender and a subject line); false
// when there is none.
bool first_addressee(const std::string& export_file, std::string& to_name) {
  DosFile in;
  if (!in.open(export_file, OpenMode::kRead)) return false;
  std::string line;
  while (in.read_piece(line, kExportPieceLimit)) {
    if (!is_send_line(line)) continue;
    const SendLineFields fields = parse_send_line(line);
    std::string subject;
    if (!in.read_piece(subject, kExportPieceLimit)) return false;
    if (fields.to_name.empty() || fields.sender_call.empty()) continue;
    to_name = fields.to_name;
    return true;
  }
  return false;
}

// The name the real run logs a message to `to_name` of `kind` under.
std::string log_name_for(const RunConfig& config, const std::string& to_name, ExpectedKind kind) {
  switch (kind) {
    case ExpectedKind::kDirect: return is_safe_log_name(config, to_name) ? to_name : "KIVOR";
    case ExpectedKind::kList: return to_name;
    case ExpectedKind::kReaddressed: return "RESEND";
  }
  return to_name;
}

// Every problem of the files the first message of the export would open,
// for a preview whose start-up checks failed already: the sysop sees them
// all at once instead of one run at a time.
RunFailure first_message_problems(const RunConfig& config, const std::string& export_file,
                                  const std::string& run_dir) {
  RunFailure found;
  std::string to_name;
  if (!first_addressee(export_file, to_name)) return found;
  ExpectedKind kind = ExpectedKind::kReaddressed;
  const RunFailure list = check_list_file(config, run_dir, to_name, kind);
  found.add(check_message_files(config, run_dir, counter_readable(config),
                                kind != ExpectedKind::kList, log_name_for(config, to_name, kind)));
  found.add(list);
  return found;
}

}  // namespace

// A copy without an at-field, or one to this BBS, is delivered here and
// never forwarded.
CopyRouting copy_routing(std::string_view hname, std::string_view recipient, std::string_view routing_bbs,
                         std::string_view sender_home) {
  CopyRouting routing;
  routing.bbs = std::string(routing_bbs);
  const std::size_t at_sign = recipient.find('@');
  if (at_sign == std::string_view::npos) return routing;
  const std::string_view at = recipient.substr(at_sign + 1);
  if (same_bbs(at, hname)) return routing;
  if (same_bbs(routing_bbs, hname)) {
    routing.teaches_wrong_home = !same_bbs(sender_home, hname);
    return routing;
  }
  routing.names_other_bbs = true;
  routing.held = same_bbs(at, routing_bbs);
  return routing;
}

const char* kind_name(PreviewKind kind) {
  switch (kind) {
    case PreviewKind::kList: return "list";
    case PreviewKind::kDirect: return "direct";
    case PreviewKind::kReaddressed: return "re-addressed";
    case PreviewKind::kSkipped: return "skipped";
  }
  return "skipped";
}

bool run_preview(const PreviewRequest& request, PreviewResult& result, std::string& error) {
  // The arguments are read exactly as vortash reads them, VTX included.
  RunConfig config;
  std::string banner;
  if (!load_standard_config(request.vortash_args, request.report_stream, "the preview", config, banner,
                            error)) {
    return false;
  }
  // The export file previewed is the one the BBS's forward block names, not
  // the run's default ifil.
  if (config.forward_name.empty()) {
    config.forward_name = fbb_forward_name(fbb_conf_path(std::getenv("FBBCONF")), request.export_file);
  }
  const std::vector<std::string> args = private_arguments(config);
  {
    // What every private run writes at its start is left out of each
    // message's notes; what the real arguments give beside it (such as an
    // argument after hname passed over) is the run's warning.
    RunConfig private_settings;
    std::string private_banner;
    {
      ReportCapture capture(request.report_stream);
      static_cast<void>(load_run_config(args, nullptr, private_settings));
      private_banner = capture.text();
    }
    result.warnings = lines_not_in(banner, private_banner);
    banner = private_banner;
  }

  DosFile input;
  if (!input.open(request.export_file, OpenMode::kRead)) {
    error = format_text("cannot read %s", request.export_file.c_str());
    return false;
  }
  std::error_code cwd_ec;
  const std::string run_dir = fs::current_path(cwd_ec).string();
  if (cwd_ec) {
    error = format_text("cannot read the current directory: %s", cwd_ec.message().c_str());
    return false;
  }
  // The export file stands for ifil. Where the start-up checks fail, the
  // files of the first message are judged too, so that every problem shows.
  RunFailure start = check_run_start(config, request.export_file);
  if (start.failed()) {
    start.add(first_message_problems(config, request.export_file, run_dir));
    result.start_notes = notes_of(start.text, "");
    result.run_status = start.status;
    return true;
  }
  std::string first_to_name;
  if (first_addressee(request.export_file, first_to_name) &&
      !holds_list_file(config.list_directory())) {
    result.warnings.push_back(format_text("WARNING: no list files in %s",
                                          config.list_directory().c_str()));
  }
  for (std::string& note : notes_of(reply_log_problem(config, run_dir), "")) {
    result.warnings.push_back(std::move(note));
  }
  PrivateDirectory private_dir;
  if (!private_dir.create(error)) return false;
  if (!copy_list_directory(config.ddir, (fs::path(private_dir.path()) / kPrivateListDir).string(),
                           error)) {
    return false;
  }
  if (!private_dir.enter(error)) return false;

  // The private runs' own word that their copy of the list directory holds
  // no list, which stands once among the warnings above instead.
  const std::string private_no_lists = format_text("WARNING: no list files in %s", kPrivateListDir);

  // An earlier run that stopped in this export file: the next run goes on
  // where it stopped, from the counter it had there.
  long first_number = 1;
  int progress_error = 0;
  if (const std::optional<ProgressPoint> point =
          resume_point(progress_path(from_run_dir(run_dir, config.counter_path)),
                       from_run_dir(run_dir, request.export_file), progress_error)) {
    result.resume = PendingResume{point->record, point->offset, point->started};
    first_number = point->record;
    if (!input.seek_read(point->offset, point->digest)) {
      error = format_text("cannot read %s", request.export_file.c_str());
      return false;
    }
    DosFile counter;
    const std::string counter_path = (fs::path(kPrivateListDir) / kCounterFileName).string();
    if (!counter.open(counter_path, OpenMode::kWrite)) {
      error = "cannot write the private counter file";
      return false;
    }
    counter.write(format_text("%u", static_cast<unsigned>(point->counter)));
    if (!counter.close()) {
      error = "cannot write the private counter file";
      return false;
    }
  }

  bool first_processed = true;
  for (long number = first_number;; ++number) {
    MessagePreview message;
    message.number = number;
    const NextRecord read = next_record(input, message);
    if (read == NextRecord::kEndOfFile) break;
    if (read == NextRecord::kCannotWrite) {
      error = format_text("cannot write the private copy of message %ld", number);
      return false;
    }
    if (message.kind != PreviewKind::kSkipped) {
      // A list file the run cannot read ends it at this message; the private
      // copy holds no such file, so the real one is judged.
      ExpectedKind expected = ExpectedKind::kReaddressed;
      const RunFailure list = check_list_file(config, run_dir, message.to_name, expected);
      if (list.failed()) {
        RunFailure files = check_message_files(config, run_dir, first_processed, false,
                                               log_name_for(config, message.to_name, expected));
        files.add(list);
        message.kind = PreviewKind::kList;
        message.list = message.to_name;
        message.notes = notes_of(files.text, "");
        message.status = files.status;
        result.run_status = files.status;
        result.messages.push_back(std::move(message));
        break;
      }
    }
    std::error_code ec;
    fs::remove(kPrivateOutput, ec);
    // A list service that rewrites the private copy of the list rewrites the
    // real list in the real run, which a list copy file it cannot create
    // stops; the rename gives the rewritten list a file of its own.
    const std::string private_list = private_list_path(message);
    const FileIdentity list_before = identity_of(private_list);
    {
      ReportCapture capture(request.report_stream);
      if (!capture.ok()) {
        error = "cannot create a temporary file";
        return false;
      }
      PreviewObserver observer(message, config.hname);
      message.status = run_vortash(args, &observer);
      message.notes = notes_of(capture.text(), banner);
      std::erase(message.notes, private_no_lists);
    }
    // A list the run refuses (it holds a NUL byte) ends the run before the
    // run names the message's list: it is the list the send line names.
    if (message.kind == PreviewKind::kList && message.list.empty()) message.list = message.to_name;
    if (message.kind == PreviewKind::kReaddressed) {
      message.leads_back = readdress_leads_back(config, message.to_at, message.send_line);
    }
    if (message.kind != PreviewKind::kSkipped) {
      // The real run opens its own files for the message, by the kind the
      // run gave it, before it writes anything of it.
      const RunFailure files =
          check_message_files(config, run_dir, first_processed,
                              message.kind != PreviewKind::kList, log_name_of(config, message));
      first_processed = false;
      RunFailure failure = files;
      if (!failure.failed() && message.status == 0 && list_before.exists &&
          !identity_of(private_list).same_file(list_before)) {
        failure = check_list_rewrite(run_dir, real_list_path(config, run_dir, message.to_name));
      }
      if (failure.failed()) {
        forget_output(message);
        message.notes = notes_of(failure.text, "");
        message.status = failure.status;
        result.run_status = failure.status;
        result.messages.push_back(std::move(message));
        break;
      }
    }
    result.messages.push_back(std::move(message));
    if (result.messages.back().status != 0) {
      result.run_status = result.messages.back().status;
      break;
    }
  }
  return true;
}

// What the preview says of an earlier run's stop before the messages.
std::string resume_text(const PendingResume& resume, long left) {
  // Stopped after the last record: there is no record of that number yet.
  if (left == 0 && !resume.redone) {
    return format_text("an earlier run stopped after record %ld, its last (offset %lld): the next run goes on "
                       "there, with no records left\n",
                       resume.record - 1, resume.offset);
  }
  return format_text("an earlier run stopped at record %ld (offset %lld)%s: the next run goes on there, "
                     "with %s left\n",
                     resume.record, resume.offset, resume.redone ? ", which it had begun" : "",
                     counted(left, "record", "records").c_str());
}

std::string preview_text(const PreviewResult& result, bool members) {
  std::string text;
  for (const std::string& warning : result.warnings) {
    text += format_text("vortash: %s\n", shown(warning).c_str());
  }
  if (result.resume) text += resume_text(*result.resume, static_cast<long>(result.messages.size()));
  if (!result.start_notes.empty()) {
    for (const std::string& note : result.start_notes) {
      text += format_text("vortash: %s\n", shown(note).c_str());
    }
    text += format_text("the preview stopped before the first message: vortash ended with "
                        "status %d\n",
                        result.run_status);
    return text;
  }
  for (const MessagePreview& m : result.messages) {
    text += message_heading(m);
    std::string detail;
    for (const RelayCopy& relay : m.relay_copies) {
      detail += format_text("%s%s: %s", detail.empty() ? " (" : "; ", shown(relay.to).c_str(),
                            counted(relay.members, "member", "members").c_str());
    }
    if (!detail.empty()) detail += ")";
    text += "  " +
            produced_text(m.copies, static_cast<long>(m.relay_copies.size()), detail, m.notices,
                          m.service_replies, m.sysop_forwards, m.other, m.held) +
            "\n";
    if (members) text += member_lines(m);
    for (const std::string& note : m.notes) {
      text += format_text("  vortash: %s\n", shown(note).c_str());
    }
    if (m.status != 0) text += format_text("  vortash ended with status %d here\n", m.status);
  }
  const Totals t = totals_of(result);
  text += format_text("total: %s (%ld list, %ld direct, %ld re-addressed, %ld skipped)\n",
                      counted(t.messages, "message", "messages").c_str(), t.list, t.direct,
                      t.readdressed, t.skipped);
  const std::string detail =
      t.relay_copies > 0
          ? format_text(" (%s)", counted(t.relay_members, "member", "members").c_str())
          : "";
  text += "  " +
          produced_text(t.copies, t.relay_copies, detail, t.notices, t.service_replies,
                        t.sysop_forwards, t.other, t.held) +
          "\n";
  if (result.run_status != 0) {
    text += format_text("the preview stopped: vortash ended with status %d\n", result.run_status);
  }
  return text;
}

std::string preview_json(const PreviewResult& result, bool members) {
  std::string json = "{\"messages\": [";
  for (std::size_t i = 0; i < result.messages.size(); ++i) {
    const MessagePreview& m = result.messages[i];
    json += i == 0 ? "\n  " : ",\n  ";
    json += format_text("{\"number\": %ld, \"kind\": %s, ", m.number,
                        json_quoted(kind_name(m.kind)).c_str());
    if (m.kind == PreviewKind::kSkipped) {
      json += format_text("\"reason\": %s, ", json_quoted(m.skip_reason).c_str());
    }
    json += format_text("\"send_line\": %s, ", json_quoted(m.send_line).c_str());
    json += format_text("\"list\": %s, \"to\": %s, \"at\": %s, \"sender\": %s, \"subject\": %s, ",
                        json_quoted(m.list).c_str(), json_quoted(m.to_name).c_str(),
                        json_quoted(m.to_at).c_str(), json_quoted(m.sender).c_str(),
                        json_quoted(m.subject).c_str());
    json += format_text("\"copies\": %ld, ", m.copies);
    if (members) {
      std::vector<std::string> routed;
      for (const CopyRouting& routing : m.copies_routing) routed.push_back(routing.bbs);
      json += "\"copies_to\": " + json_list(m.copies_to) + ", \"copies_routing\": " + json_list(routed) + ", ";
    }
    json += "\"relay_copies\": [";
    for (std::size_t r = 0; r < m.relay_copies.size(); ++r) {
      const RelayCopy& relay = m.relay_copies[r];
      json += format_text("%s{\"to\": %s, \"members\": %ld", r == 0 ? "" : ", ",
                          json_quoted(relay.to).c_str(), relay.members);
      if (members) {
        json += ", \"carries\": " + json_list(relay.carries) +
                ", \"routing\": " + json_quoted(relay.routing.bbs);
      }
      json += "}";
    }
    json += format_text("], \"notices\": %ld, \"service_replies\": %ld, \"sysop_forwards\": %ld, "
                        "\"other\": %ld, \"held\": %ld, \"notes\": ",
                        m.notices, m.service_replies, m.sysop_forwards, m.other, m.held);
    json += json_list(m.notes) + format_text(", \"status\": %d, \"leads_back\": %s, \"exploded_before\": %s}",
                                             m.status, m.leads_back ? "true" : "false",
                                             m.exploded_before ? "true" : "false");
  }
  json += result.messages.empty() ? "],\n" : "\n],\n";
  const Totals t = totals_of(result);
  json += format_text(
      "\"totals\": {\"messages\": %ld, \"list\": %ld, \"direct\": %ld, \"re-addressed\": %ld, "
      "\"skipped\": %ld, \"copies\": %ld, \"relay_copies\": %ld, \"relay_members\": %ld, "
      "\"notices\": %ld, \"service_replies\": %ld, \"sysop_forwards\": %ld, \"other\": %ld, "
      "\"held\": %ld},\n",
      t.messages, t.list, t.direct, t.readdressed, t.skipped, t.copies, t.relay_copies,
      t.relay_members, t.notices, t.service_replies, t.sysop_forwards, t.other, t.held);
  if (result.resume) {
    json += format_text("\"resume\": {\"record\": %ld, \"offset\": %lld, \"redone\": %s},\n",
                        result.resume->record, result.resume->offset,
                        result.resume->redone ? "true" : "false");
  } else {
    json += "\"resume\": null,\n";
  }
  json += "\"notes\": " + json_list(result.start_notes) + ",\n";
  json += "\"warnings\": " + json_list(result.warnings) + ",\n";
  json += format_text("\"status\": %d}\n", result.run_status);
  return json;
}

}  // namespace vortash::check
