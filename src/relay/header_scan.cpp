#include "relay/header_scan.h"

#include <string>
#include <vector>

#include "message/export_record.h"
#include "relay/readdress.h"
#include "relay/recipients.h"
#include "support/format.h"
#include "support/text.h"

namespace vortash {

namespace {

constexpr std::size_t kRoutingLineKept = 80;

bool begins_with_blank_or_tab(std::string_view line) {
  return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

// Reads the next line piece of the record and writes it to the list log first.
bool read_logged(MessageContext& ctx, DosFile& input, std::string& line) {
  if (!input.read_piece(line, kExportPieceLimit)) return false;
  ctx.log_file.write(line);
  return true;
}

// A header line holds a ":" before its first space, tab, CR or LF.
bool is_header_line(std::string_view line) {
  const std::size_t colon = line.find(':');
  const std::size_t space = line.find_first_of(" \t\r\n");
  return colon != std::string_view::npos && space != std::string_view::npos && space > colon;
}

// The recipient header line: a To: or Resent-To: line whose second word is
// the exploder's own address and which names at least one more word.
bool is_recipient_header_line(std::string_view line, bool& no_echo) {
  // The header name ends at a space, tab or line feed; the two words after it
  // also at a comma.
  const std::vector<std::string_view> words = split_words(line, " \t\n", " \t\n,", 3);
  if (words.size() < 3 || !starts_with_nocase(words[1], kServicePrefix)) return false;
  no_echo = starts_with_nocase(words[2], "*NOXTO");
  return true;
}

void write_x_prefixed(MessageContext& ctx, const std::string& line) {
  ctx.work_file.write(format_text("X-%s", line.c_str()));
}

// The scan's own state, which lives for one scan only.
struct ScanState {
  bool in_header = true;
  bool to_capture = false;  // lines beginning with a blank or tab continue the recipient header line
  bool echo_to = true;      // the recipient header line is written to the message work file
};

// Addressing headers, for header lines and for body lines of a direct message.
void handle_addressing(const RunConfig& config, MessageContext& ctx, MessageHeader& found,
                       ScanState& state, const std::string& line, bool header) {
  if (starts_with_nocase(line, "To:") || starts_with_nocase(line, "Resent-To:")) {
    found.to_seen = true;
    bool no_echo = false;
    if (ctx.kind == KIND_DIRECT && !found.recipients_found && is_recipient_header_line(line, no_echo)) {
      found.recipients_found = true;
      std::string mid;
      parse_recipients(line, ctx.recipient_source, config.mid_marker, mid);
      found.carried_mid = mid;
      state.to_capture = true;
      state.echo_to = !no_echo;
      if (state.echo_to) write_x_prefixed(ctx, line);
      return;
    }
    if (header) {
      write_x_prefixed(ctx, line);
    } else {
      ctx.work_file.write(line);
    }
    return;
  }
  if (header && starts_with_nocase(line, "Message-ID:")) {
    write_x_prefixed(ctx, line);
    return;
  }
  ctx.work_file.write(line);
}

}  // namespace

bool is_nonblank_line(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") != std::string_view::npos;
}

namespace {

MessageHeader scan_lines(const RunConfig& config, MessageContext& ctx, DosFile& input) {
  MessageHeader found;
  ScanState state;
  std::string line;
  if (!read_logged(ctx, input, line)) return found;
  for (;;) {
    if (is_end_line(line)) return found;

    if (state.in_header && !is_nonblank_line(line)) {
      if (!read_logged(ctx, input, line)) return found;
      continue;
    }
    // Routing lines of the header block are dropped; the last one may name the sender's BBS.
    if (state.in_header && line.starts_with("R:")) {
      found.last_r_line = line.substr(0, kRoutingLineKept);
      if (!read_logged(ctx, input, line)) return found;
      continue;
    }
    if (state.to_capture) {
      if (begins_with_blank_or_tab(line)) {
        // Continuation lines carry more recipients and never a MID.
        std::string unchanged;
        parse_recipients(line, ctx.recipient_source, config.mid_marker, unchanged);
        if (state.echo_to) ctx.work_file.write(line);
        if (!read_logged(ctx, input, line)) return found;
        continue;
      }
      state.to_capture = false;
    }

    bool header = false;
    if (state.in_header) {
      const char first = line.front();
      if (first == ' ' || first == '\t' || first == '\r' || first == '\n') {
        ctx.work_file.write(line);
        if (!read_logged(ctx, input, line)) return found;
        continue;
      }
      if (is_header_line(line)) {
        header = true;
      } else {
        state.in_header = false;
        ctx.work_file.write("\n");
      }
    }

    if (!header) {
      if (ctx.kind != KIND_DIRECT) {
        ctx.work_file.write(line);
      } else {
        handle_addressing(config, ctx, found, state, line, false);
      }
      if (!read_logged(ctx, input, line)) return found;
      continue;
    }

    if (ctx.kind != KIND_RESEND && is_own_trace(config, ctx.kind, ctx.list_name, line)) {
      found.exploded_here = true;
    }
    if (!found.from_seen && starts_with_nocase(line, "From:")) {
      found.from_seen = true;
      if (found.sender_line.empty()) {
        // A From: line followed by a "To  :" line is a pair written by a
        // gateway; the pair and the line after it are left out.
        const std::string from_line = line;
        if (!read_logged(ctx, input, line)) {
          found.sender_line = from_line;
          ctx.work_file.write(from_line);
          return found;
        }
        if (starts_with_nocase(line, "To  :")) {
          // The pair names no sender of its own, whatever follows it: the
          // copies carry the generated From: line.
          found.sender_line.clear();
          found.from_seen = false;
          if (!read_logged(ctx, input, line)) return found;
          if (is_end_line(line)) return found;
          if (!read_logged(ctx, input, line)) return found;
          continue;
        }
        found.sender_line = from_line;
        ctx.work_file.write(from_line);
        continue;  // the line read ahead is handled as the next line
      }
    }
    if (!found.reply_to_seen && starts_with_nocase(line, "Reply-To:")) {
      found.reply_to_seen = true;
      found.sender_line = line;
    }
    if (!found.subject_seen && starts_with_nocase(line, "Subject:")) found.subject_seen = true;

    handle_addressing(config, ctx, found, state, line, true);
    if (!read_logged(ctx, input, line)) return found;
  }
}

}  // namespace

MessageHeader scan_message(const RunConfig& config, MessageContext& ctx, DosFile& input) {
  MessageHeader found = scan_lines(config, ctx, input);
  if (ctx.kind == KIND_DIRECT && carries_own_mid(config, ctx.send_line)) found.exploded_here = true;
  if (found.exploded_here) found.carried_mid.reset();
  return found;
}

void append_signature(MessageContext& ctx) {
  if (!ctx.has_signature) return;
  DosFile signature;
  if (!signature.open(ctx.signature_path, OpenMode::kRead)) return;
  std::string piece;
  while (signature.read_piece(piece, kExportPieceLimit)) ctx.work_file.write(piece);
}

void find_sender_home(const RunConfig& config, MessageHeader& header) {
  const std::string_view source = header.sender_line.empty() ? header.last_r_line : header.sender_line;
  const std::size_t at_sign = source.find('@');
  std::size_t start = at_sign;
  while (start < source.size() && !is_ascii_alnum(source[start])) ++start;
  // No letter or digit after the "@": nothing names a BBS, so the sender is taken as local.
  if (at_sign == std::string_view::npos || start >= source.size()) {
    header.sender_home = config.hname;
    return;
  }
  const std::size_t end = source.find_first_of(" \r\n\t", start);
  header.sender_home = std::string(source.substr(start, end == std::string_view::npos ? end : end - start));
}

}  // namespace vortash
