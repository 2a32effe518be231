// What the three list services share: the list file name that names the list
// in their texts, the sender's entry, the service reply frame in which every
// service answers the sender, and the answer to a request on a restricted
// list (the reply to the sender and the forward to the SYSOP).
//
// Every reply and forward takes a new MID of its own, whatever mid_text held,
// and carries it behind the marker text, so it is always marked even when
// copies go without a MID.
#pragma once

#include <string>
#include <string_view>

#include "lists/services.h"
#include "support/outcome.h"

namespace vortash {

// The name part of `list_path`, without directory and extension, cut to its
// first 8 characters: sys/MYLIST.dst gives MYLIST.
std::string list_file_name(std::string_view list_path);

// True iff `sender_call` could stand in a list as a member's entry: it begins
// with an ASCII letter or digit and not with "KIVOR" (any case). Any other
// call, written into a list or matched against it, would be an option line, a
// comment, an end marker or a relay group.
bool may_be_member(std::string_view sender_call);

// True iff `line` (a list line, or the first piece of one) is the sender's
// entry: the call stands at its start, or after a one-character type prefix
// and "/", in any case, and is followed by no ASCII letter or digit; a comment
// line is never an entry. So
// N0CALL@BBS, P/N0CALL@BBS and N0CALL-2@BBS are entries of N0CALL, while
// N0CALLX@BBS is not.
// REQUIRES: !sender_call.empty().
bool is_service_sender_entry(std::string_view line, std::string_view sender_call);

// The texts that name the service in its reply and in its SYSOP forward,
// each composed by the service from its own template with the list file name.
struct ReplyTexts {
  std::string subject_line;       // such as "Re: SUBSCRIBE MYLIST\n"
  std::string subject_header;     // such as "Subject: Re: SUBSCRIBE MYLIST\n\n"
  std::string forward_last_line;  // such as "Subject: Re: SUBSCRIBE MYLIST\n\n/EX\n"; restricted lists only
};

// Takes a new MID and writes the reply's send line, subject line and header
// block to the output stream; mid_text is empty afterwards.
void write_reply_head(ServiceRequest& request, const std::string& list_name, const ReplyTexts& texts);

// Writes the reply's sign-off line, which ends the record.
void write_reply_sign_off(ServiceRequest& request);

// Answers a SUBSCRIBE or UNSUBSCRIBE on a restricted list: the reply that the
// request went to the SYSOP, then the forward to the SYSOP of this BBS with a
// MID of its own (mid_counter advances by 2 in all), then flushes the output
// stream. Fails (status 1) when the output cannot be written.
Outcome answer_restricted_request(ServiceRequest& request, const std::string& list_name,
                                  const ReplyTexts& texts);

}  // namespace vortash
