// The one checked formatting helper for every output template.
//
// Templates are printf-style and stand in the code exactly as they are sent;
// the format attribute lets the compiler check every conversion against its
// value. The result is never cut, however long the values are.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vortash {

// Returns the text of `templ` with its conversions filled in, as snprintf
// would compose it without a size limit.
std::string format_text(const char* templ, ...) __attribute__((format(printf, 1, 2)));

// Writes `text` to the error stream of the run (standard error unless a test
// has set another) and flushes it. Banners, usage texts, warnings and failures
// all go here.
void report(std::string_view text);

// Sends what `report` writes to `stream` instead; nullptr restores standard error.
void set_report_stream(std::FILE* stream);
// The stream set by set_report_stream (nullptr: standard error).
std::FILE* report_stream();

// From now on `report` also appends what it writes to `*copy`, until it is
// called again (nullptr: no copy). A server run keeps its texts this way, to
// file them with the message when it fails.
void copy_reports_to(std::string* copy);

// Writes `text` to standard output (or the stream a test has set) and flushes
// it. Only the texts asked for by --help and --version go there; a run writes
// nothing to standard output.
void print_output(std::string_view text);

// Sends what `print_output` writes to `stream` instead; nullptr restores
// standard output.
void set_output_stream(std::FILE* stream);

}  // namespace vortash
