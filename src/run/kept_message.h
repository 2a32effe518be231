// The BBS's copy of a message whose server run failed, kept beside the logs.
//
// An FBB BBS runs a server on its own copy of one message (l_servNN.in in its
// data directory) and never removes that copy itself; after any status but 0
// it deletes the message and tells its SYSOP no more than that the server
// failed, and what the run wrote on its error stream it does not keep. So that
// no message handed to the exploder is lost without a trace, a failed server
// run moves the BBS's copy into the LOG/ folder and files the reason beside
// it, in Failed.log, for the SYSOP to read and to send the message again.
#pragma once

#include <string>
#include <string_view>

#include "message/run_config.h"

namespace vortash {

// The log of failed server runs, in the LOG/ folder.
inline constexpr std::string_view kFailedLogName = "Failed.log";

// Keeps `config.ifil`, the BBS's copy of the message of a server run that
// ended with `status`, and never deletes it. With delete_ifil on it is moved
// into the LOG/ folder as "Failed-YYMMDD-HHMMSS-" and its file name, at the
// UTC time of the failure (".2", ".3" ... added when that name is taken), and
// the move is put on disk; with delete_ifil off, or when it cannot be moved
// there, it stays where it is. Appends to LOG/Failed.log, and puts on disk,
// an entry: a line "# <date> <ifil> ended with status <status>; the message
// is kept as <path>", then `reported`, the texts the run wrote on its error
// stream. Says "The message is kept as <path>" on the error stream, and
// reports a Failed.log that cannot be written.
// REQUIRES: config was filled by start-up in server mode.
void keep_failed_message(const RunConfig& config, int status, std::string_view reported);

}  // namespace vortash
