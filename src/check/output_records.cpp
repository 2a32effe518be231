/*
 * Splits an output file into records and sorts them by shape. The file reader joins pieces into
 * whole lines and feeds them to the line reader, which keeps a few facts as the lines pass; the
 * kind is decided when the record closes. Closing also resets those facts for the next record, so
 * a caller must take the finished record before the next one closes.
 */
#include "check/output_records.h"

#include "lists/list_file.h"
#include "run/export_record.h"
#include "support/dos_file.h"
#include "support/text.h"

namespace vortash::check {

namespace {
constexpr std::string_view kRelayTo = "To: KIVOR@";
constexpr std::string_view kWordDelimiters = " \t,";
constexpr std::size_t kPiece = 4096;
}  // namespace

bool OutputRecordReader::add_line(std::string_view line) {
  // The subject line may hold anything, "/EX" too; the end line comes after it.
  if (line_index_ >= 2 && line == "/EX") {
    close_record();
    return true;
  }
  if (line_index_ == 0) send_line_ = std::string(line);
  // Index 0 is the send line, 1 the subject and 2 the first line after it, the one place where a
  // routing line makes the record a copy.
  if (line_index_ == 2) routing_ = line.starts_with("R:");
  if (routing_) {
    if (line_index_ == 3 && line.starts_with(kRelayTo)) {
      relay_ = in_relay_header_ = true;
      // Dropping the four characters of "To: " leaves a first word such as KIVOR@BBS3, which is
      // kept as the exploder and not counted.
      count_relay_words(line.substr(4), true);
    } else if (line_index_ > 3 && in_relay_header_) {
      // The header goes on for as long as its lines begin with a blank.
      if (line.starts_with(" ")) {
        count_relay_words(line, false);
      } else {
        in_relay_header_ = false;
      }
    }
  } else if (line_index_ >= 2) {
    if (line.starts_with("Sender: ")) sender_header_ = true;
    if (line == "The above message was processed this date") processed_line_ = true;
  }
  last_line_ = std::string(line);
  ++line_index_;
  return false;
}

bool OutputRecordReader::finish() {
  if (line_index_ == 0) return false;
  close_record();
  return true;
}

// Every word of the relay header that names an address counts as a member;
// the exploder's own address, nested exploders, end markers and options do not.
void OutputRecordReader::count_relay_words(std::string_view text, bool first_line) {
  bool first_word = first_line;
  std::size_t pos = 0;
  while ((pos = text.find_first_not_of(kWordDelimiters, pos)) != std::string_view::npos) {
    const std::size_t end = text.find_first_of(kWordDelimiters, pos);
    const std::string_view word = text.substr(pos, end == std::string_view::npos ? end : end - pos);
    pos = end;
    if (first_word) {
      relay_to_ = std::string(word);
      first_word = false;
    } else if (is_ascii_alnum(word.front()) && !names_exploder(word)) {
      ++relay_members_;
      relay_addresses_.emplace_back(word);
    }
  }
}

void OutputRecordReader::close_record() {
  record_ = OutputRecord{};
  // The routing line is tested first, so a copy whose text resembles a notice or a service reply
  // still counts as a copy.
  if (routing_) {
    record_.kind = relay_ ? OutputKind::kRelayCopy : OutputKind::kCopy;
    const SendLineFields fields = parse_send_line(send_line_);
    record_.recipient = fields.to_at.empty() ? fields.to_name : fields.to_name + "@" + fields.to_at;
    record_.relay_to = relay_to_;
    record_.relay_members = relay_members_;
    record_.relay_addresses = std::move(relay_addresses_);
  } else if (send_line_.starts_with("SP SYSOP @")) {
    record_.kind = OutputKind::kSysopForward;
  } else if (last_line_.starts_with("VORTASH List Services Release")) {
    record_.kind = OutputKind::kServiceReply;
  } else if (sender_header_ && processed_line_) {
    record_.kind = OutputKind::kNotice;
  }
  // The reset clears record_ too, so the result is held aside and put back.
  const OutputRecord done = record_;
  *this = OutputRecordReader{};
  record_ = done;
}

std::vector<OutputRecord> read_output_file(const std::string& path) {
  std::vector<OutputRecord> records;
  DosFile file;
  if (!file.open(path, OpenMode::kRead)) return records;
  OutputRecordReader reader;
  std::string line;
  std::string piece;
  while (file.read_piece(piece, kPiece)) {
    line += piece;
    // A piece without a line feed is only the front of a longer line, so more is read first.
    if (line.back() != '\n') continue;
    line.pop_back();
    if (reader.add_line(line)) records.push_back(reader.record());
    line.clear();
  }
  // The last line may lack its line feed. If it is the "/EX" that ends a record, the record closes
  // here and finish() finds nothing open.
  if (!line.empty() && reader.add_line(line)) records.push_back(reader.record());
  if (reader.finish()) records.push_back(reader.record());
  return records;
}

}  // namespace vortash::check
