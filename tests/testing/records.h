// Splitting an output file into its message records, for tests that look at
// one line or one header of many copies.
#pragma once

#include <string>
#include <vector>

namespace vortash::testing {

// The records of an export file's text (CR dropped), each ending with its "/EX" line.
std::vector<std::string> split_records(const std::string& text);

// The first line of every record, without its line feed.
std::vector<std::string> send_lines(const std::string& text);

// The lines of `record` that begin with `prefix`, without line feeds.
std::vector<std::string> lines_starting(const std::string& record, const std::string& prefix);

}  // namespace vortash::testing
