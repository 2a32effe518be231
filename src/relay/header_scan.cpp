#include "relay/header_scan.h"

#include <string>
#include <vector>

#include "relay/recipients.h"
#include "run/export_record.h"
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

// Addressing headers, for header lines and for body lines of a direct message.
void handle_addressing(const RunConfig& config, MidState& mids, MessageContext& ctx,
                       const std::string& line, bool header) {
  if (starts_with_nocase(line, "To:") || starts_with_nocase(line, "Resent-To:")) {
    ctx.to_seen = true;
    bool no_echo = false;
    if (ctx.kind == KIND_DIRECT && !ctx.recipients_found && is_recipient_header_line(line, no_echo)) {
      ctx.recipients_found = true;
      parse_recipients(line, ctx.recipient_source, config.mid_marker, mids.mid_text);
      ctx.to_capture = true;
      ctx.echo_to = !no_echo;
      if (ctx.echo_to) write_x_prefixed(ctx, line);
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

void scan_message(const RunConfig& config, MidState& mids, MessageContext& ctx, DosFile& input) {
  std::string line;
  if (!read_logged(ctx, input, line)) return;
  for (;;) {
    if (is_end_line(line)) return;

    if (ctx.in_header && !is_nonblank_line(line)) {
      if (!read_logged(ctx, input, line)) return;
      continue;
    }
    // Routing lines of the header block are dropped; the last one may name the sender's BBS.
    if (ctx.in_header && line.starts_with("R:")) {
      ctx.last_r_line = line.substr(0, kRoutingLineKept);
      if (!read_logged(ctx, input, line)) return;
      continue;
    }
    if (ctx.to_capture) {
      if (begins_with_blank_or_tab(line)) {
        parse_recipients(line, ctx.recipient_source, config.mid_marker, mids.mid_text);
        if (ctx.echo_to) ctx.work_file.write(line);
        if (!read_logged(ctx, input, line)) return;
        continue;
      }
      ctx.to_capture = false;
    }

    bool header = false;
    if (ctx.in_header) {
      const char first = line.front();
      if (first == ' ' || first == '\t' || first == '\r' || first == '\n') {
        ctx.work_file.write(line);
        if (!read_logged(ctx, input, line)) return;
        continue;
      }
      if (is_header_line(line)) {
        header = true;
      } else {
        ctx.in_header = false;
        ctx.work_file.write("\n");
      }
    }

    if (!header) {
      if (ctx.kind != KIND_DIRECT) {
        ctx.work_file.write(line);
      } else {
        handle_addressing(config, mids, ctx, line, false);
      }
      if (!read_logged(ctx, input, line)) return;
      continue;
    }

    if (!ctx.from_seen && starts_with_nocase(line, "From:")) {
      ctx.from_seen = true;
      if (ctx.sender_line.empty()) {
        // A From: line followed by a "To  :" line is a pair written by a
        // gateway; the pair and the line after it are left out.
        const std::string from_line = line;
        if (!read_logged(ctx, input, line)) {
          ctx.sender_line = from_line;
          ctx.work_file.write(from_line);
          return;
        }
        if (starts_with_nocase(line, "To  :")) {
          // The pair names no sender of its own, whatever follows it: the
          // copies carry the generated From: line.
          ctx.sender_line.clear();
          ctx.from_seen = false;
          if (!read_logged(ctx, input, line)) return;
          if (is_end_line(line)) return;
          if (!read_logged(ctx, input, line)) return;
          continue;
        }
        ctx.sender_line = from_line;
        ctx.work_file.write(from_line);
        continue;  // the line read ahead is handled as the next line
      }
    }
    if (!ctx.reply_to_seen && starts_with_nocase(line, "Reply-To:")) {
      ctx.reply_to_seen = true;
      ctx.sender_line = line;
    }
    if (!ctx.subject_seen && starts_with_nocase(line, "Subject:")) ctx.subject_seen = true;

    handle_addressing(config, mids, ctx, line, true);
    if (!read_logged(ctx, input, line)) return;
  }
}

void append_signature(MessageContext& ctx) {
  if (!ctx.has_signature) return;
  DosFile signature;
  if (!signature.open(ctx.signature_path, OpenMode::kRead)) return;
  std::string piece;
  while (signature.read_piece(piece, kExportPieceLimit)) ctx.work_file.write(piece);
}

Outcome open_output(const RunConfig& config, MessageContext& ctx) {
  if (ctx.output_file.open(config.ofil)) return Outcome::proceed();
  report(could_not_open_to_append(config.ofil));
  return Outcome::end_run(1);
}

void find_sender_home(const RunConfig& config, MessageContext& ctx) {
  const std::string_view source = ctx.sender_line.empty() ? ctx.last_r_line : ctx.sender_line;
  const std::size_t at_sign = source.find('@');
  std::size_t start = at_sign;
  while (start < source.size() && !is_ascii_alnum(source[start])) ++start;
  // No letter or digit after the "@": nothing names a BBS, so the sender is taken as local.
  if (at_sign == std::string_view::npos || start >= source.size()) {
    ctx.sender_home = config.hname;
    return;
  }
  const std::size_t end = source.find_first_of(" \r\n\t", start);
  ctx.sender_home = std::string(source.substr(start, end == std::string_view::npos ? end : end - start));
}

}  // namespace vortash
