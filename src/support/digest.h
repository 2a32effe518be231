// A 64-bit digest of bytes (FNV-1a), for recognising a file by its content:
// the progress record names the export file it belongs to by the digest of
// the bytes processed so far, since a new export may reuse the old one's
// inode. Not a cryptographic hash: it tells files apart, it does not guard
// against someone who crafts a collision.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vortash {

// The digest of no bytes at all.
inline constexpr std::uint64_t kDigestStart = 0xcbf29ce484222325ULL;

// Returns the digest of the bytes digested into `state` followed by `bytes`.
inline std::uint64_t digest_bytes(std::uint64_t state, std::string_view bytes) {
  for (const char c : bytes) {
    state ^= static_cast<unsigned char>(c);
    state *= 0x100000001b3ULL;
  }
  return state;
}

// Digests the first `length` bytes of the file at `path` into `digest`.
// Returns false when the file cannot be read or is shorter.
bool digest_file_prefix(const std::string& path, long long length, std::uint64_t& digest);

}  // namespace vortash
