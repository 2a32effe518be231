/*
 * Feeds a file's leading bytes block by block through digest_bytes, carrying the state along, so
 * block boundaries never change the result.
 */
#include "support/digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace vortash {

bool digest_file_prefix(const std::string& path, long long length, std::uint64_t& digest) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  constexpr std::size_t kBlock = 65536;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
  std::uint64_t state = kDigestStart;
  long long left = length;
  while (left > 0) {
    // For a length of 70000, full reads take 65536 and then 4464 bytes, never past the prefix.
    const std::size_t want = left < static_cast<long long>(kBlock) ? static_cast<std::size_t>(left) : kBlock;
    const ssize_t got = ::read(fd, buffer.get(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    state = digest_bytes(state, std::string_view(buffer.get(), static_cast<std::size_t>(got)));
    left -= got;
  }
  ::close(fd);
  // A read error or early end leaves bytes outstanding; the caller's digest then stays untouched.
  if (left > 0) return false;
  digest = state;
  return true;
}

}  // namespace vortash
