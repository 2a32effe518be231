// Reading back what a test captured in a temporary stream (an error stream
// handed to set_report_stream, a standard output stand-in).
#pragma once

#include <cstdio>
#include <string>

namespace vortash::testing {

// Returns everything written to `stream` so far and leaves it at its end.
std::string stream_text(std::FILE* stream);

// Returns everything written to `stream` so far and empties it.
std::string take_stream_text(std::FILE* stream);

}  // namespace vortash::testing
