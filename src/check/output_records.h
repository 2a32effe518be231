// Telling the records of an output file apart by their shape: list copies
// (with their recipient), relay copies (with the members their To: header
// hands on), notices, service replies and SYSOP forwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vortash::check {

enum class OutputKind { kCopy, kRelayCopy, kNotice, kServiceReply, kSysopForward, kOther };

struct OutputRecord {
  OutputKind kind = OutputKind::kOther;
  std::string recipient;   // a copy's addressee as its send line gives it: N2CALL@BBS1, N5CALL
  std::string relay_to;    // a relay copy's exploder, such as KIVOR@BBS3
  long relay_members = 0;  // the addresses its To: header hands on, nested groups included
  std::vector<std::string> relay_addresses;  // those addresses, in order
};

// Reads records line by line and keeps only what their shape needs, so that
// an output of any size is classified in a few lines of memory (and the
// addresses of one relay header).
//   - a copy carries a routing line ("R:") right after its subject line;
//     a relay copy's To: header then begins "To: KIVOR@";
//   - a SYSOP forward's send line begins "SP SYSOP @";
//   - a service reply ends with "VORTASH List Services Release ...";
//   - a notice has a Sender: header and "The above message was processed this date".
class OutputRecordReader {
 public:
  // Takes the next line, without its line feed. Returns true when the line
  // ended a record ("/EX" after the subject line); record() then holds it.
  bool add_line(std::string_view line);
  // At the end of the output: returns true when a record without end line
  // was still open; record() then holds it.
  bool finish();
  const OutputRecord& record() const { return record_; }

 private:
  void count_relay_words(std::string_view text, bool first_line);
  void close_record();

  long line_index_ = 0;
  std::string send_line_;
  std::string last_line_;
  bool routing_ = false;
  bool relay_ = false;
  bool in_relay_header_ = false;
  bool sender_header_ = false;
  bool processed_line_ = false;
  std::string relay_to_;
  long relay_members_ = 0;
  std::vector<std::string> relay_addresses_;
  OutputRecord record_;
};

// The records of the output file at `path`, in order; none when it is missing.
std::vector<OutputRecord> read_output_file(const std::string& path);

}  // namespace vortash::check
