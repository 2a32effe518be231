// What the three list services share: the list file name that names the list
// in their texts, the sender's entry, the service reply frame in which every
// service answers the sender, and the answer to a request on a restricted
// list (the reply to the sender and the forward to the SYSOP).
//
// The outbox gives every reply and forward a new MID of its own, whatever
// was pending, always behind a marker, even when copies go without a MID.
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

// The reply to the sender and the forward to the SYSOP of this BBS for a
// request of `request`'s sender to the list `list_name`, with the subject
// texts of `reply` (its list and sender fields are filled in here).
ReplyRequest reply_request(const ServiceRequest& request, const std::string& list_name,
                           std::string subject_line, std::string subject_header,
                           std::string forward_last_line = {});

// Answers a SUBSCRIBE or UNSUBSCRIBE on a restricted list: the reply that the
// request went to the SYSOP, then the forward to the SYSOP of this BBS with a
// MID of its own (mid_counter advances by 2 in all). Fails (status 1) when
// the output cannot be written.
Outcome answer_restricted_request(ServiceRequest& request, const ReplyRequest& reply);

}  // namespace vortash
