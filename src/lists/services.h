// The list services a station invokes by the subject of a list message:
// SENDLIST (a list's contents), SUBSCRIBE (join) and UNSUBSCRIBE (leave).
#pragma once

#include <string>

#include "lists/list_rewrite.h"
#include "message/outbox.h"
#include "support/dos_file.h"
#include "support/outcome.h"

namespace vortash {

// What every service is handed by the command dispatch.
struct ServiceRequest {
  Outbox& outbox;                   // writes the replies and forwards, with their MIDs
  DosFile& list;                    // the list file, open for reading, at its start
  const std::string& list_path;
  const std::string& sender_call;
  const std::string& sender_home;
  const std::string& subject_text;  // SUBSCRIBE only
  // Where a change of the list waits for its record to be complete; nullptr:
  // the list is replaced at once.
  ListReplacement* held_back = nullptr;
};

// Appends the SENDLIST reply (the list between START and END lines, or the
// refusal of a *NOLIST list). Fails (status 1) when ofil cannot be written.
Outcome service_sendlist(ServiceRequest& request);

// SUBSCRIBE. `result` becomes 1 when the list file was rewritten (the list
// stream is then closed) and 0 otherwise (restricted list, or a sender who
// may not be written into a list). Fails (status 1) when ofil or the list
// copy file cannot be written.
Outcome service_subscribe(ServiceRequest& request, int& result);

// UNSUBSCRIBE, with `result` as for SUBSCRIBE.
Outcome service_unsubscribe(ServiceRequest& request, int& result);

}  // namespace vortash
