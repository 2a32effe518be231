// The outbox: the one writer of ofil, the file the BBS imports.
//
// Every output record of the run goes through here: the copies of a message
// (to a member, or to a remote exploder for a relay group), the notices to the
// sender, the service replies and the forwards to the SYSOP. The outbox opens
// ofil afresh for every block of message records (so a BBS that takes the
// file away between blocks loses nothing), takes the MIDs (no writer handles
// mid_text), composes each record from its templates, gathers the records of
// a message into large writes and has them all in ofil before the message is
// done, holding the BBS's import lock for the whole block so that the BBS
// never imports half a message's output. When a block ends, and how it is put
// on disk, the run's journal decides (run/journal.h). ofil only ever holds whole records: a failed write cuts
// it back to the last one (see RecordFile). Every failure text about ofil
// comes from here.
//
// Part of the vocabulary that every step shares about one run and one
// message: the relay steps and the list services hand it their records, the
// run opens and closes it around each message record.
//
// An optional observer is told of every message and every record, so that a
// tool that needs to know what a run did (the preview) asks the run instead of
// reading its output back.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "message/entry.h"
#include "message/message_context.h"
#include "message/mid.h"
#include "message/run_config.h"
#include "support/dos_file.h"
#include "support/import_lock.h"
#include "support/outcome.h"
#include "support/record_file.h"

namespace vortash {

enum class RecordKind { kCopy, kRelayCopy, kNotice, kServiceReply, kSysopForward };

// A message record as the message loop has set it up.
struct MessageEvent {
  MessageKind kind;
  std::string_view list_name;  // to_name, or RESEND
  std::string_view to_name;
  std::string_view to_at;
  std::string_view sender_call;
};

// One output record, as the outbox wrote it.
struct RecordEvent {
  RecordKind kind;
  std::string_view list_name;  // the list the message is logged under
  std::string_view recipient;  // name[@at] of a copy, KIVOR@at of a relay copy,
                               // call@home of a notice or reply, SYSOP@short_hname
  // A relay copy: the addresses its To: header hands on (nested groups'
  // members included; exploders, end markers and options left out).
  const std::vector<std::string>* relay_members;
  std::string_view mid;  // empty when the record carries none
  // A copy or relay copy: the BBS its routing line names, upper-cased as
  // written (see routing_bbs), and the sender's home BBS. Empty for every
  // other record.
  std::string_view routing_bbs;
  std::string_view sender_home;
  // A copy of a message that came back after its explosion here: its one
  // copy, to the SYSOP.
  bool exploded_before = false;
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void message_started(const MessageEvent& message) = 0;
  virtual void record_written(const RecordEvent& record) = 0;
};

// The text of the message work file as every copy carries it. Up to 1 MB it
// is read once and kept in memory, as DOS text; a larger one is read again
// from the work file for every copy, so memory stays flat in its size.
class MessageText {
 public:
  static constexpr std::size_t kKeptLimit = 1024 * 1024;

  // Takes the work file, written and flushed; reads it when it is small.
  void load(DosFile& work_file);

  // Appends the text to `out`. With `list_reply_to`, a line that begins
  // "Reply-To: " is written as "X-Reply-To: ", since the list's own
  // Reply-To: stands in the copy.
  void write_to(RecordFile& out, bool list_reply_to);

 private:
  DosFile* work_file_ = nullptr;
  bool kept_ = false;
  std::string dos_text_;                  // the whole text, CR LF line ends
  std::vector<std::size_t> reply_to_at_;  // offsets of lines beginning "Reply-To: "
};

// What every copy of one message shares.
struct CopyMessage {
  MessageKind kind = KIND_LIST;
  std::string_view list_name;
  std::string_view sender_call;
  std::string_view sender_home;
  std::string_view subject_text;
  // Which headers the message carried itself.
  bool from_seen = false;
  bool reply_to_seen = false;
  bool subject_seen = false;
  bool to_seen = false;
  // The list has *ROUTEHERE: every copy's routing line names this BBS.
  bool route_here = false;
  // The message came back after its explosion here (see readdress.h).
  bool exploded_before = false;
  MessageText* text = nullptr;
};

// One copy: the entry it goes to and the options read before it.
struct CopyAddress {
  const Entry* entry = nullptr;
  std::string_view name;       // the entry's name, or the subject tag for ALL
  // A relay copy: its whole To: header, lines and line ends included, and
  // the members it hands on. Empty for a copy to one member.
  std::string_view relay_header;
  const std::vector<std::string>* relay_members = nullptr;
  bool list_reply_to = false;
  bool reply_footer = false;
  std::time_t when = 0;        // dates its routing line
};

// A notice to the sender.
struct NoticeRequest {
  std::string_view sender_call;
  std::string_view sender_home;
  std::string_view subject_text;
  std::string_view list_name;
  // A re-addressed message: where it was sent on to.
  bool readdressed = false;
  std::string_view to_name;
  std::string_view new_name;
  std::string_view new_at;
  // A list message exploded over a list without members: nobody got it.
  bool reached_no_one = false;
};

// A service reply or a forward to the SYSOP, for one sender and list.
struct ReplyRequest {
  std::string_view sender_call;
  std::string_view sender_home;
  std::string_view list_file_name;  // names the list in the texts
  std::string subject_line;         // such as "Re: SENDLIST MYLIST\n"
  std::string subject_header;       // such as "Subject: Re: SENDLIST MYLIST\n\n"
  std::string forward_last_line;    // a SYSOP forward's last line, "/EX\n" included
};

// Where a service writes the body of its reply.
class ReplyBody {
 public:
  explicit ReplyBody(RecordFile& out) : out_(out) {}
  void write(std::string_view text) { out_.write(text); }

 private:
  RecordFile& out_;
};

class Outbox {
 public:
  Outbox(const RunConfig& config, MidState& mids, RunObserver* observer = nullptr)
      : config_(config), mids_(mids), observer_(observer) {}
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // Unless ofil is open already: takes the BBS's import lock of ofil (see
  // ImportLock), on disk before this returns, then opens ofil for a block
  // of message records. Fails with status 1 ("Could not lock <lock file>",
  // "Could not open <ofil> to append").
  Outcome open();
  bool is_open() const { return file_.is_open(); }
  // Writes out everything gathered, at the end of a message record; ofil
  // stays open. Fails with status 1 ("Could not write <ofil>"); ofil then
  // ends with its last whole record.
  Outcome write_out();
  // Writes out everything gathered and puts ofil on disk (its folder too
  // when this block created it), the import lock still held. Returns false,
  // saying nothing, when that fails.
  bool sync();
  // ofil as the outbox left it, while it is open.
  const FileIdentity& identity() const { return file_.identity(); }
  // Drops what is gathered and cuts ofil back to `size` bytes: a record
  // that will not be finished. False when it could not be cut.
  bool cut_back_to(long long size) { return file_.cut_back_to(size); }
  // Writes out everything gathered, closes ofil and gives the import lock
  // back. Fails with status 1 ("Could not write <ofil>"); ofil then ends
  // with its last whole record.
  Outcome close();
  // The same for a run that ends on a fault already said: says nothing.
  void close_quietly() { static_cast<void>(file_.close()); import_lock_.release(); }

  // Tells the observer, if any, of a message record.
  void message_started(const MessageEvent& message);

  // The MID a direct message carried in its recipient header line: it serves
  // the next copy; an empty one drops a MID still pending.
  void carry_mid(std::string mid) { mids_.mid_text = std::move(mid); }

  // Starts the copies of `message`: the lines that all of them share are
  // composed once. REQUIRES: before the first write_copy of each message.
  void begin_copies(const CopyMessage& message);

  // One copy of a message: with a new MID (unless the marker is the blank, or
  // a carried MID serves it), a fresh routing line, the generated headers,
  // the message text and the reply footer. It may stay gathered in memory
  // until finish_copies or close.
  Outcome write_copy(const CopyMessage& message, const CopyAddress& address);
  // Writes out the copies gathered so far.
  Outcome finish_copies();

  // The notice to the sender, with a new MID, written out at once.
  Outcome write_notice(const NoticeRequest& notice);

  // A service reply with a new MID: its head, what `body` writes, and the
  // sign-off line; written out at once.
  Outcome write_service_reply(const ReplyRequest& reply, const std::function<void(ReplyBody&)>& body);

  // A forward of the sender's request to the SYSOP of this BBS, with a new
  // MID, written out at once.
  Outcome write_sysop_forward(const ReplyRequest& reply);

  const std::string& path() const { return config_.ofil; }

 private:
  // Takes a new MID; every record the program originates itself carries one.
  // False when the counter file could not be saved ahead.
  bool take_own_mid();
  bool write_reply_head(std::string_view call, std::string_view home, const std::string& subject_line,
                        std::string_view sender_name, std::string_view sender_bbs,
                        const std::string& subject_header);
  void write_date_and_message_id();
  void tell(RecordKind kind, std::string_view list_name, const std::string& recipient,
            const std::vector<std::string>* relay_members = nullptr, std::string_view routed = {},
            std::string_view sender_home = {}, bool exploded_before = false);
  Outcome end_record(bool write_out);
  Outcome failed();
  Outcome counter_failed();

  // The lines every copy of the message being exploded shares, composed by
  // begin_copies; the Resent-Sender: line is composed again when the clock
  // has moved on to another second.
  struct CopyLines {
    std::string subject_line;
    std::string from_line;        // empty when the message has its own From:
    std::string reply_to_line;    // the list's Reply-To:, for copies after *REPLY or *HREPL
    std::string subject_header;   // empty when the message has its own Subject:
    bool empty_line = false;      // no header of its own: an empty line opens the copy's body
    std::string footer;           // for copies after *REPLY or *FREPL
    std::time_t resent_time = -1;
    std::string resent_sender_line;
  };

  const RunConfig& config_;
  MidState& mids_;
  CopyLines lines_;
  RunObserver* observer_;
  // Declared before the file, so that on every way out ofil is closed before
  // the lock goes and the BBS may import it.
  ImportLock import_lock_;
  RecordFile file_;
  bool created_ = false;  // the open of this block created ofil
  std::string told_mid_;  // the MID of the record being written, for the observer
};

}  // namespace vortash
