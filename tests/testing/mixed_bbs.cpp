/*
 * Sets up a folder of list files and export messages, and puts output records into a form in which
 * copies can be compared. output_record takes the MID from a record's send line and masks it in
 * the text. accepted_by_bbs then uses the MID to drop repeats and the masked text to tell a plain
 * repeat from a clash.
 */
#include "testing/mixed_bbs.h"

#include <cctype>
#include <map>
#include <string_view>

#include "testing/file_bytes.h"

namespace vortash::testing {

namespace fs = std::filesystem;

void make_mixed_bbs(const fs::path& dir) {
  write_file(dir / "sys/KivorBID.nr", "41");
  write_file(dir / "sys/NET.dst", dos("# NET\n*CONFIRM\nN1CALL@N1BBS\nN2CALL\nKIVOR@W6XBBS\n"
                                      "N6CALL@W6XBBS\nN7CALL@W6XBBS\n***EOF\nP/N3CALL@N3BBS\n"));
  write_file(dir / "sys/NET.sgn", dos("-- NET, the net of the valley\n"));
  write_file(dir / "sys/OPEN.dst", dos("# OPEN\nN4CALL@N4BBS\nN7CALL@N7BBS\n"));
  write_file(dir / "sys/CLOSED.dst", dos("# CLOSED\n*RESTRICT\nN4CALL@N4BBS\n"));
  std::string exp;
  // Appends one message with CR LF line ends. The body must end in a line feed, or /EX would not
  // stand on a line of its own.
  const auto record = [&exp](std::string_view send, std::string_view subject, std::string_view body) {
    exp += dos(std::string(send) + "\n" + std::string(subject) + "\nR:261224/1200Z @:N9BBS.#NCA.CA.USA.NOAM\n" +
               std::string(body) + "/EX\n");
  };
  record("SP NET @ N0XBBS < N9CALL $A1_N9BBS", "Weekly net", "From: N9CALL@N9BBS\n\nNet tonight at eight.\n");
  record("SP KIVOR @ N0XBBS < N9CALL $A2_N9BBS", "Direct",
         "To: KIVOR@N0XBBS N4CALL@N4BBS, N5CALL\n\nTo two stations.\n");
  record("SP NOLIST @ N0XBBS < N9CALL $A3_N9BBS", "No such list", "\nWhere does this go?\n");
  record("SP OPEN @ N0XBBS < N8CALL $A4_N8BBS", "SUBSCRIBE", "\n");
  record("SP OPEN @ N0XBBS < N7CALL $A5_N7BBS", "UNSUBSCRIBE", "\n");
  record("SP OPEN @ N0XBBS < N8CALL $A6_N8BBS", "SENDLIST", "\n");
  record("SP CLOSED @ N0XBBS < N8CALL $A7_N8BBS", "SUBSCRIBE", "\n");
  record("SP NET @ N0XBBS < N1CALL $A8_N1BBS", "Re: Weekly net", "From: N1CALL@N1BBS\n\nSee you there.\n");
  // The text already has its CRs from record; passing it through dos again would double them.
  write_file(dir / "vortash.exp", exp);
}

void make_next_export(const fs::path& dir) {
  write_file(dir / "vortash.exp", dos("SP NET @ N0XBBS < N9CALL $B1_N9BBS\nNext week\n\nNo net next week.\n/EX\n"));
}

bool is_send_line(const std::string& line) {
  // The space after the letters is part of the match, so a line such as SUBSCRIBE or SENDLIST is
  // not taken for a send line.
  return line.starts_with("S ") || line.starts_with("SP ") || line.starts_with("SB ");
}

OutputRecord output_record(std::string text) {
  OutputRecord record;
  record.text = std::move(text);
  const std::string send = record.text.substr(0, record.text.find("\r\n"));
  // The last dollar sign of the send line starts the MID; without one the MID stays empty and
  // nothing is masked.
  const std::size_t mid_at = send.rfind('$');
  record.mid = mid_at == std::string::npos ? std::string() : send.substr(mid_at + 1);
  record.shape = record.text;
  if (!record.mid.empty()) {
    for (std::size_t at; (at = record.shape.find(record.mid)) != std::string::npos;) {
      record.shape.replace(at, record.mid.size(), "<MID>");
    }
    // The routing line names the counter's number (65536 + the MID's four
    // hexadecimal digits) in the BBS's own form.
    if (record.mid.size() < 5) return record;  // not of the program's form: nothing more to mask
    // Reads the four characters after the MID's first: for a MID A001F_N0XBBS these are 001F, so
    // counter is 31, number is 65567 and " 65567@" becomes " <N>@".
    unsigned long counter = 0;
    for (const char c : record.mid.substr(1, 4)) {
      const std::size_t digit = std::string_view("0123456789ABCDEF").find(static_cast<char>(std::toupper(c)));
      if (digit == std::string_view::npos) return record;
      counter = counter * 16 + digit;
    }
    const unsigned long number = 65536UL + counter;
    const std::string routed = " " + std::to_string(number) + "@";
    if (const std::size_t at = record.shape.find(routed); at != std::string::npos) {
      record.shape.replace(at, routed.size(), " <N>@");
    }
  }
  return record;
}

std::vector<OutputRecord> accepted_by_bbs(const std::vector<OutputRecord>& records, std::vector<MidClash>* clashes) {
  std::map<std::string, const OutputRecord*> seen;
  std::vector<OutputRecord> accepted;
  for (const OutputRecord& record : records) {
    // The first record of a MID wins, and later ones are measured against it. Records without a
    // MID share the empty key, so they count as copies of one another.
    const auto [it, fresh] = seen.emplace(record.mid, &record);
    if (fresh) {
      accepted.push_back(record);
    } else if (it->second->shape != record.shape && clashes != nullptr) {
      // Both pointers lead into `records`, which must outlive the clashes and not be resized
      // meanwhile.
      clashes->push_back({it->second, &record});
    }
  }
  return accepted;
}

}  // namespace vortash::testing
