// UNSUBSCRIBE: a station leaves an open list, or its request goes to the SYSOP
// of a restricted one.
#include "lists/services.h"

#include "lists/list_file.h"
#include "lists/list_walker.h"
#include "lists/list_rewrite.h"
#include "lists/service_reply.h"
#include "support/date.h"
#include "support/format.h"
#include "support/text.h"

namespace vortash {

namespace {

constexpr const char* kRemovalMark = "# (U) ";

// True iff `first_piece` begins a removal record of the station `call`: the
// mark and an entry whose name is the call, any case, with or without a type
// prefix or an at part.
bool is_removal_record_of(std::string_view first_piece, std::string_view call) {
  const std::string_view mark = kRemovalMark;
  if (!first_piece.starts_with(mark)) return false;
  return equals_nocase(split_entry(first_piece.substr(mark.size())).name, call);
}

// True iff some line of `list`, read from its start, is an entry of the
// sender's; the list is rewound to its start.
bool has_sender_entry(DosFile& list, std::string_view call) {
  bool found = false;
  ListWalker walker(list, WalkView::kServices);
  while (!found && walker.next()) {
    found = walker.line().starts_line && is_service_sender_entry(walker.line().with_line_feed, call);
  }
  list.rewind();
  return found;
}

// Every entry of the sender, at any BBS, becomes a removal record where it
// stood; the entry survives in it whole. The station's earlier removal
// records give way to the new ones, so that a station that joins and leaves
// again and again leaves one record, not one per time. No other line is
// ever deleted.
Outcome unsubscribe_from_open_list(ServiceRequest& request, ListChange& change) {
  ListRewrite rewrite(request.list_path);
  VORTASH_TRY(rewrite.create());
  const std::string& call = request.sender_call;
  // A call that cannot be a member's has no entry; matched against the list it
  // would remove option lines, end markers or relay groups.
  const bool may_have_entry = may_be_member(call);
  const bool removes = may_have_entry && has_sender_entry(request.list, call);
  bool taking_entry = false;
  const auto takes = [&](std::string_view first_piece) {
    taking_entry = may_have_entry && is_service_sender_entry(first_piece, call);
    return taking_entry || (removes && is_removal_record_of(first_piece, call));
  };
  const auto write_removal = [&](const std::string& line, bool, DosFile& copy) {
    if (taking_entry) copy.write(format_text("%s%s %s\n", kRemovalMark, line.c_str(), date_text().c_str()));
  };
  static_cast<void>(copy_list_lines(request.list, rewrite.copy(), takes, write_removal));
  return rewrite.commit(request.list, change.replacement);
}

}  // namespace

Outcome service_unsubscribe(ServiceRequest& request, ListChange& change) {
  change = ListChange{};
  const ListScan scan = scan_list(request.list, "*RESTRICT");
  const std::string name = list_file_name(request.list_path);
  if (scan.has_keyword) {
    const ReplyRequest reply =
        reply_request(request, name, format_text("Re: UNSUBSCRIBE %s\n", name.c_str()),
                      format_text("Subject: Re: UNSUBSCRIBE %s\n\n", name.c_str()),
                      format_text("Subject: Re: UNSUBSCRIBE %s\n\n/EX\n", name.c_str()));
    // The list stays as it is: the SYSOP decides.
    return answer_restricted_request(request, reply);
  }
  VORTASH_TRY(unsubscribe_from_open_list(request, change));
  change.done = true;
  return Outcome::proceed();
}

}  // namespace vortash
