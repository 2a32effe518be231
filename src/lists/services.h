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
};

// What SUBSCRIBE or UNSUBSCRIBE did: whether the sender was added or
// removed (a notice is then due), and the list copy file, written whole and
// on disk, that the caller renames over the list once the message's record
// is complete (none when the list stays as it is).
struct ListChange {
  bool done = false;
  ListReplacement replacement;
};

// Appends the SENDLIST reply (the list between START and END lines, or the
// refusal of a *NOLIST list). Fails (status 1) when ofil cannot be written.
Outcome service_sendlist(ServiceRequest& request);

// SUBSCRIBE. `change` tells what it did (see ListChange); the list stream is
// closed when a copy was written. Fails (status 1) when ofil or the list copy
// file cannot be written.
Outcome service_subscribe(ServiceRequest& request, ListChange& change);

// UNSUBSCRIBE, with `change` as for SUBSCRIBE.
Outcome service_unsubscribe(ServiceRequest& request, ListChange& change);

}  // namespace vortash
