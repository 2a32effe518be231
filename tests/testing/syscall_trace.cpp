/*
 * Turns the text of an strace log into Syscall values, and such values back into short readable
 * text. read_syscall_trace takes the log line by line, finds name, arguments and result by their
 * punctuation, and has split_args cut the arguments apart and decode the quoted ones. It stops at
 * the first line it cannot read whole.
 */
#include "testing/syscall_trace.h"

#include <cstdlib>
#include <fstream>

namespace vortash::testing {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits the text between a call's parentheses at its top-level commas.
std::vector<TracedArg> split_args(std::string_view text) {
  std::vector<TracedArg> args;
  // Commas inside brackets or quotes do not split: {a=1, b=2}, 5 gives two arguments. Each quote
  // character flips `quoted`, so a quote within a string has to arrive as \x22.
  int depth = 0;
  bool quoted = false;
  std::size_t start = 0;
  const auto take = [&](std::size_t end) {
    TracedArg arg;
    std::string_view piece = text.substr(start, end - start);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    arg.text = std::string(piece);
    arg.string = piece.starts_with("\"");
    if (arg.string) arg.bytes = decode_traced_string(piece);
    args.push_back(std::move(arg));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '[' || c == '{' || c == '(') ++depth;
    if (c == ']' || c == '}' || c == ')') --depth;
    if (c == ',' && depth == 0) {
      take(i);
      start = i + 1;
    }
  }
  // The last argument has no comma after it; empty text gives no arguments at all, not one empty
  // one.
  if (!text.empty()) take(text.size());
  return args;
}

}  // namespace

std::string decode_traced_string(std::string_view text) {
  std::string bytes;
  // Starts past the opening quote and ends at the closing one. "\x41\x0a" gives the two bytes A
  // and LF; other escapes are copied as they stand.
  for (std::size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      bytes.push_back(static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3])));
      i += 3;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return bytes;
}

// `width` limits the bytes shown of each string, not the length of the whole text; an escaped byte
// counts as one though it prints as four characters.
std::string readable_call(const Syscall& call, std::size_t width) {
  std::string text = call.name + "(";
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    const TracedArg& arg = call.args[i];
    if (i > 0) text += ", ";
    if (!arg.string) {
      text += arg.text;
      continue;
    }
    text += '"';
    for (std::size_t j = 0; j < arg.bytes.size() && j < width; ++j) {
      const unsigned char c = static_cast<unsigned char>(arg.bytes[j]);
      // The backslash is escaped too, so that a \x in the result always stands for a byte.
      if (c >= 0x20 && c < 0x7f && c != '\\') {
        text += static_cast<char>(c);
      } else {
        static const char kHex[] = "0123456789abcdef";
        text += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
      }
    }
    text += arg.bytes.size() > width ? "\"..." : "\"";
  }
  return text + ") = " + std::to_string(call.result);
}

// Appends to `calls` without clearing it; on failure the calls read before the bad line remain
// there.
bool read_syscall_trace(const std::filesystem::path& path, std::vector<Syscall>& calls, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the trace " + path.string();
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    Syscall call;
    call.line = line;
    std::size_t at = 0;
    char* end = nullptr;
    // Without a leading number strtol leaves `end` at the line's start, so the pid is 0 and the
    // call is read from there.
    call.pid = static_cast<int>(std::strtol(line.c_str(), &end, 10));
    at = static_cast<std::size_t>(end - line.c_str());
    while (at < line.size() && line[at] == ' ') ++at;
    const std::string_view rest = std::string_view(line).substr(at);
    // Signal and exit notices are no calls.
    if (rest.starts_with("---") || rest.starts_with("+++")) continue;
    if (rest.find("<unfinished ...>") != std::string_view::npos || rest.starts_with("<...")) {
      error = "a call split over two lines (more than one thread?): " + line;
      return false;
    }
    // The result stands after the last " = ", the arguments' closing
    // parenthesis before it (strace pads between them).
    const std::size_t open = rest.find('(');
    const std::size_t equals = rest.rfind(" = ");
    // Searching back from the equals sign passes over parentheses in an error text, as in "= -1
    // ENOENT (No such file or directory)". With no equals sign, close becomes npos as well and the
    // line is refused below.
    const std::size_t close = equals == std::string_view::npos ? equals : rest.rfind(')', equals);
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
      error = "a line that is no call: " + line;
      return false;
    }
    call.name = std::string(rest.substr(0, open));
    const std::string_view inside = rest.substr(open + 1, close - open - 1);
    if (inside.find("\"...") != std::string_view::npos) {
      error = "a string cut short (strace -s too small): " + line.substr(0, 200);
      return false;
    }
    call.args = split_args(inside);
    // Base 0 reads decimal results and 0x addresses alike; strtoll stops at the first character
    // that does not fit, so "-1 ENOENT" gives -1.
    call.result = std::strtoll(std::string(rest.substr(equals + 3)).c_str(), nullptr, 0);
    calls.push_back(std::move(call));
  }
  return true;
}

}  // namespace vortash::testing
