#include "support/line_reader.h"

namespace vortash {

int read_bounded_line(std::string& buffer, std::size_t n, DosFile& in) {
  buffer.clear();
  for (;;) {
    const int c = in.get();
    if (c == EOF) return 0;
    if (c == '\n') return 1;
    if (buffer.size() + 1 < n) buffer.push_back(static_cast<char>(c));
  }
}

}  // namespace vortash
