// The mixed BBS directory of the interruption tests, and ofil read as the
// BBS reads it: records that end at /EX, each known by its MID, compared by
// their text with the MID put aside.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vortash::testing {

// The mixed BBS directory: a list with a relay group and a signature, a
// direct message, a re-addressed message, SUBSCRIBE, UNSUBSCRIBE and
// SENDLIST on an open list, SUBSCRIBE on a restricted one, and a list
// message from a member.
void make_mixed_bbs(const std::filesystem::path& dir);

// The next export file, which cron meets some time after a run that was cut
// short at its very end: that run found it, and it cleans up what a kill
// left (a stale lock, the work files, the progress record).
void make_next_export(const std::filesystem::path& dir);

// One output record as the BBS reads it: its MID and its text with the MID
// (and the counter number of its routing line) put aside, so that copies
// can be compared whatever MIDs they got.
struct OutputRecord {
  std::string mid;
  std::string text;   // as written
  std::string shape;  // with the MID and the routing line's number masked
};

// The record whose text, from its send line to its /EX line and line end, is `text`.
OutputRecord output_record(std::string text);

// True when `line` (without its line end) is a send line: S, SP or SB.
bool is_send_line(const std::string& line);

// Two records that carry one MID with different texts.
struct MidClash {
  const OutputRecord* first;
  const OutputRecord* second;
};

// What the BBS keeps of `records`, in order: each record whose MID it has
// not seen before. Every later record of a MID seen with another shape goes
// to `clashes` (when given).
std::vector<OutputRecord> accepted_by_bbs(const std::vector<OutputRecord>& records,
                                          std::vector<MidClash>* clashes = nullptr);

}  // namespace vortash::testing
