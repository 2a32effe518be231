// SUBSCRIBE: a station joins an open list, or its request goes to the SYSOP of
// a restricted one.
#include "lists/services.h"

#include "lists/list_walker.h"
#include "lists/list_rewrite.h"
#include "lists/service_reply.h"
#include "support/date.h"
#include "support/format.h"
#include "support/text.h"

namespace vortash {

namespace {

// A sender's entry passes when the text after its first "@" begins with the
// sender's home BBS; an entry without "@" never passes.
bool names_home_bbs(std::string_view line, std::string_view sender_home) {
  const std::size_t at_sign = line.find('@');
  return at_sign != std::string_view::npos && starts_with_nocase(line.substr(at_sign + 1), sender_home);
}

// The request stays in the list as a comment for the SYSOP, at the end of the
// list's text and on a line of its own. Like every change to a list, it is
// written through the list copy file and renamed into place, so the list is
// never appended to in place and a list the run may not write can still
// take it.
Outcome record_request(ServiceRequest& request, ListChange& change) {
  ListRewrite rewrite(request.list_path);
  VORTASH_TRY(rewrite.create());
  const auto takes_none = [](std::string_view) { return false; };
  const auto write_nothing = [](const std::string&, bool, DosFile&) {};
  DosFile& copy = rewrite.copy();
  if (!copy_list_lines(request.list, copy, takes_none, write_nothing)) copy.write("\n");
  copy.write(format_text("# (R) %s@%s %s %s\n", request.sender_call.c_str(), request.sender_home.c_str(),
                         request.subject_text.c_str(), date_text().c_str()));
  return rewrite.commit(request.list, change.replacement);
}

Outcome subscribe_to_open_list(ServiceRequest& request, ListChange& change) {
  ListRewrite rewrite(request.list_path);
  VORTASH_TRY(rewrite.create());
  const std::string& call = request.sender_call;
  const std::string& home = request.sender_home;

  bool found = false;
  const auto takes = [&](std::string_view first_piece) {
    if (!is_service_sender_entry(first_piece, call)) return false;
    found = true;
    return true;
  };
  // An entry at another BBS is recorded and replaced by the sender's address
  // at the home BBS, without any type prefix it had.
  const auto write_entry = [&](const std::string& line, bool ended, DosFile& copy) {
    if (names_home_bbs(line, home)) {
      copy.write(line);
      if (ended) copy.write("\n");
      return;
    }
    copy.write(format_text("# (C) %s %s\n", line.c_str(), date_text().c_str()));
    copy.write(format_text("%s@%s\n", call.c_str(), home.c_str()));
  };
  const bool last_line_ended = copy_list_lines(request.list, rewrite.copy(), takes, write_entry);

  if (!found) {
    DosFile& copy = rewrite.copy();
    if (!last_line_ended) copy.write("\n");
    copy.write(format_text("%s@%s %s %s\n", call.c_str(), home.c_str(), request.subject_text.c_str(),
                           date_text().c_str()));
  }
  return rewrite.commit(request.list, change.replacement);
}

}  // namespace

Outcome service_subscribe(ServiceRequest& request, ListChange& change) {
  change = ListChange{};
  // Written into the list, such a call would become an option line, an end
  // marker or a relay group that hands later members to a stranger's exploder.
  if (!may_be_member(request.sender_call)) return Outcome::proceed();

  const ListScan scan = scan_list(request.list, "*RESTRICT");
  const std::string name = list_file_name(request.list_path);
  if (scan.has_keyword) {
    const ReplyRequest reply =
        reply_request(request, name, format_text("Re: SUBSCRIBE %s\n", name.c_str()),
                      format_text("Subject: Re: SUBSCRIBE %s\n\n", name.c_str()),
                      format_text("Subject: Re: SUBSCRIBE %s\n\n/EX\n", name.c_str()));
    VORTASH_TRY(answer_restricted_request(request, reply));
    return record_request(request, change);
  }
  VORTASH_TRY(subscribe_to_open_list(request, change));
  change.done = true;
  return Outcome::proceed();
}

}  // namespace vortash
