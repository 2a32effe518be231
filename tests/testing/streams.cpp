/*
 * Reads a captured stream back from its start, then leaves it ready for more writing.
 */
#include "testing/streams.h"

#include <unistd.h>

namespace vortash::testing {

std::string stream_text(std::FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, stream)) > 0) text.append(chunk, n);
  std::fseek(stream, 0, SEEK_END);
  return text;
}

std::string take_stream_text(std::FILE* stream) {
  std::string text = stream_text(stream);
  // Without this the next write would start at the old end and leave zero bytes before it.
  std::rewind(stream);
  (void)!ftruncate(fileno(stream), 0);
  return text;
}

}  // namespace vortash::testing
