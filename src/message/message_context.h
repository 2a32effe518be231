// MessageContext: the working state of the one message record being processed:
// what the message loop set up (send-line fields, kind, list, subject, its
// files) and the explosion's flags. What the header scan learns comes back as
// a value of its own (MessageHeader), and ofil belongs to the outbox.
//
// Every field starts afresh for each record; nothing of one message survives
// into the next. The streams it holds are closed when the record is done (or
// when the context goes away).
//
// Part of the vocabulary that every step shares about one run and one
// message: the message loop fills it, the relay steps read and set it.
#pragma once

#include <optional>
#include <string>

#include "message/list_replacement.h"
#include "support/dos_file.h"

namespace vortash {

enum MessageKind { KIND_DIRECT = 0, KIND_LIST = 1, KIND_RESEND = 2 };

struct MessageContext {
  MessageKind kind = KIND_DIRECT;

  // From the send line.
  std::string send_line;  // as read, line feed included
  std::string to_name;
  std::string to_at;
  std::string sender_call;

  // Set up by the message loop.
  std::string list_name;       // to_name, or "RESEND"
  std::string list_log_name;   // the name the list log is composed from
  std::string list_path;       // the distribution list file as opened
  std::string signature_path;
  bool has_signature = false;
  // The list file has a line that begins *ROUTEHERE (KIND_LIST only): the
  // explosion looks for the option before the first copy only then.
  bool list_mentions_route_here = false;
  // The list file holds no member entry (KIND_LIST only).
  bool list_without_members = false;
  std::optional<std::string> subject_tag;
  std::string subject_text;

  DosFile work_file;         // vortash.tf1
  DosFile recipient_source;  // the list file, or vortash.tf3
  DosFile log_file;          // the list log

  // Explosion flags.
  bool send_notice = false;
  bool reply_footer = false;
  bool list_reply_to = false;
  bool include_sender = false;
  bool sender_has_copy = false;
  // A list message exploded over a list without members: its notice tells
  // the sender that nobody got it.
  bool reached_no_one = false;

  // A change of the list that waits until the record is complete in ofil.
  ListReplacement list_replacement;
  // A re-addressed message whose address leads back to this BBS: its one
  // copy goes to the SYSOP instead.
  bool readdressed_to_sysop = false;

  // The entry a re-addressed message was copied to, for its notice.
  bool resend_copied = false;
  std::string resend_name;
  std::string resend_at;
};

}  // namespace vortash
