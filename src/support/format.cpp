#include "support/format.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace vortash {

namespace {
// The streams in place of standard error and standard output, nullptr for
// those. Process-wide, as the standard streams are: every step reports, and
// a test or the checker redirects them for a while.
std::FILE* g_report_stream = nullptr;
std::FILE* g_output_stream = nullptr;
// Where report keeps a copy of its texts, nullptr for none.
std::string* g_report_copy = nullptr;

void write_flushed(std::FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}
}  // namespace

std::string format_text(const char* templ, ...) {
  char small[512];
  va_list args;
  va_start(args, templ);
  va_list again;
  va_copy(again, args);
  const int needed = std::vsnprintf(small, sizeof small, templ, args);
  va_end(args);
  std::string result;
  if (needed < 0) {
    va_end(again);
    return result;
  }
  const auto length = static_cast<std::size_t>(needed);
  if (length < sizeof small) {
    result.assign(small, length);
  } else {
    std::vector<char> large(length + 1);
    std::vsnprintf(large.data(), large.size(), templ, again);
    result.assign(large.data(), length);
  }
  va_end(again);
  return result;
}

void report(std::string_view text) {
  write_flushed(g_report_stream != nullptr ? g_report_stream : stderr, text);
  if (g_report_copy != nullptr) g_report_copy->append(text);
}

void copy_reports_to(std::string* copy) { g_report_copy = copy; }

void set_report_stream(std::FILE* stream) { g_report_stream = stream; }

std::FILE* report_stream() { return g_report_stream; }

void print_output(std::string_view text) {
  write_flushed(g_output_stream != nullptr ? g_output_stream : stdout, text);
}

void set_output_stream(std::FILE* stream) { g_output_stream = stream; }

}  // namespace vortash
