/*
 * Cuts export text into records at each "/EX" line, then picks first lines or lines with a given
 * prefix out of them.
 */
#include "testing/records.h"

#include <sstream>

namespace vortash::testing {

std::vector<std::string> split_records(const std::string& text) {
  std::vector<std::string> records;
  std::istringstream in(text);
  std::string line;
  std::string record;
  while (std::getline(in, line)) {
    record += line + "\n";
    // The whole line must match, so a CR left at its end would hide the terminator.
    if (line == "/EX") {
      records.push_back(record);
      record.clear();
    }
  }
  // Text after the last "/EX" still counts: "a\n/EX\nb" gives "a\n/EX\n" and "b\n".
  if (!record.empty()) records.push_back(record);
  return records;
}

std::vector<std::string> send_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& record : split_records(text)) lines.push_back(record.substr(0, record.find('\n')));
  return lines;
}

std::vector<std::string> lines_starting(const std::string& record, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(record);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

}  // namespace vortash::testing
