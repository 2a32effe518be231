// A system-call trace of one run, made with `strace -f -xx -s <large> -o FILE`:
// each line read into the call's name, its arguments as strace shows them
// (strings decoded to their bytes) and its result. Every byte of a string is
// shown as \xHH under -xx, so no quote, comma or bracket inside a string can
// be mistaken for the trace's own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vortash::testing {

struct TracedArg {
  std::string text;   // as strace shows it: "\x41\x42", O_WRONLY|O_CREAT, 0644, AT_FDCWD
  bool string = false;
  std::string bytes;  // a string's bytes, decoded
};

struct Syscall {
  int pid = 0;
  std::string name;
  std::vector<TracedArg> args;
  long long result = -1;  // -1 also for a call that failed
  std::string line;       // the whole line, for messages
};

// Reads the trace at `path` into `calls`, leaving out signals and exits.
// Returns false with `error` set on a line it cannot read: a string strace
// cut short (-s too small), or a call split over two lines (a second thread).
bool read_syscall_trace(const std::filesystem::path& path, std::vector<Syscall>& calls, std::string& error);

// The call as a reader wants it in a message: its strings as text (bytes
// that are no printable ASCII as \xHH), each cut to `width` bytes.
std::string readable_call(const Syscall& call, std::size_t width = 48);

// The bytes of a string argument as strace -xx shows it, quotes included.
std::string decode_traced_string(std::string_view text);

}  // namespace vortash::testing
