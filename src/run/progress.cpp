/*
 * Keeps the position of a run in a small file of two slots, so that a later run can resume from
 * it. A point becomes one line of key=value fields with a digest over them, padded to a fixed size
 * and written in place; reading reverses this and drops a slot whose digest or fields do not hold.
 * Slot B can be rewritten alone without a flush, whereas a checkpoint writes A and B and then
 * flushes, which is why trusted_point takes B only within the same boot. ProgressFile must be
 * opened before it is written.
 */
#include "run/progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <utility>
#include <vector>

#include "support/digest.h"
#include "support/dos_file.h"
#include "support/format.h"
#include "support/import_lock.h"

namespace vortash {

namespace {

// Each slot fills a part of its own, so that writing one never touches the
// other: the checkpoint first, the latest point after it. Two paths of 255
// characters, every byte escaped, still fit; the whole file is one page.
constexpr std::size_t kSlotSize = 2048;
constexpr const char* kSlotTag = "VORTASH-PROGRESS";

// Paths and the boot id go into a slot with every byte that could end a
// field or a line written as %XX.
std::string encode_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Unsigned, because a signed char such as 0xC3 would be sign-extended and print as eight hex
    // digits instead of two.
    const auto byte = static_cast<unsigned char>(c);
    // The percent sign is escaped too, so that decoding is unambiguous: "a b%" becomes "a%20b%25".
    if (byte <= ' ' || byte >= 0x7F || c == '%' || c == '=') {
      out += format_text("%%%02X", static_cast<unsigned>(byte));
    } else {
      out += c;
    }
  }
  return out;
}

bool decode_text(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned value = 0;
    // Both hex digits must lie inside the text. In "a%2" the percent sign is at 1 and 1 + 2
    // reaches the size 3, so it is refused before from_chars could read past the end.
    if (i + 2 >= text.size()) return false;
    const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    if (error != std::errc() || end != text.data() + i + 3) return false;
    out += static_cast<char>(value);
    i += 2;
  }
  return true;
}

// A file with device 8, inode 131 and size 4096 gives "8:131:4096"; a missing one gives "-", which
// no number triple can equal.
std::string encode_identity(const FileIdentity& id) {
  if (!id.exists) return "-";
  return format_text("%llu:%llu:%lld", id.device, id.inode, id.size);
}

// The whole text must be one number in range: "12x", an empty text and an overflowing value all
// fail.
template <typename Number>
bool parse_number(std::string_view text, Number& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool decode_identity(std::string_view text, FileIdentity& id) {
  id = FileIdentity{};
  // A missing file is a valid identity, so this succeeds with exists left false.
  if (text == "-") return true;
  const std::size_t first = text.find(':');
  const std::size_t second = text.find(':', first == std::string_view::npos ? first : first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return false;
  id.exists = parse_number(text.substr(0, first), id.device) &&
              parse_number(text.substr(first + 1, second - first - 1), id.inode) &&
              parse_number(text.substr(second + 1), id.size);
  return id.exists;
}

// The text of a slot up to its digest field.
std::string slot_body(char slot, const ProgressPoint& point, std::string_view boot_id) {
  // Order and number of fields are fixed: decode_progress_slot finds each by its position and
  // wants exactly 16 words, so a new field has to be added in both places.
  return format_text(
      "%s %c record=%ld offset=%lld digest=%016llx counter=%u ofil=%s reply=%s started=%d log=%s "
      "logpath=%s from=%s to=%s copy=%s done=%d boot=%s",
      kSlotTag, slot, point.record, point.offset, static_cast<unsigned long long>(point.digest),
      static_cast<unsigned>(point.counter), encode_identity(point.ofil).c_str(),
      encode_identity(point.reply_log).c_str(), point.started ? 1 : 0, encode_identity(point.log).c_str(),
      encode_text(point.log_path).c_str(), encode_text(point.rename.copy_path).c_str(),
      encode_text(point.rename.list_path).c_str(), encode_identity(point.rename.copy).c_str(), point.done ? 1 : 0,
      encode_text(boot_id).c_str());
}

}  // namespace

std::string progress_path(std::string_view counter_path) { return with_extension(counter_path, ".pos"); }

// Empty when the id cannot be read; trusted_point then falls back to the checkpoint.
std::string current_boot_id() {
  DosFile file;
  if (!file.open("/proc/sys/kernel/random/boot_id", OpenMode::kRead)) return std::string();
  std::string line;
  if (!file.read_piece(line, 64)) return std::string();
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

std::string encode_progress_slot(char slot, const ProgressPoint& point, std::string_view boot_id) {
  const std::string body = slot_body(slot, point, boot_id);
  return format_text("%s sum=%016llx\n", body.c_str(),
                     static_cast<unsigned long long>(digest_bytes(kDigestStart, body)));
}

// On false the outputs may be partly filled and must not be used.
bool decode_progress_slot(std::string_view text, char& slot, ProgressPoint& point, std::string& boot_id) {
  // The padding of blanks after the slot, and its line end, are no part of it.
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  // Encoded texts hold neither blanks nor equals signs, so this match can only be the digest
  // field; the digest covers everything before it.
  const std::size_t sum_at = text.rfind(" sum=");
  if (sum_at == std::string_view::npos) return false;
  const std::string_view body = text.substr(0, sum_at);
  std::uint64_t sum = 0;
  if (!parse_number(text.substr(sum_at + 5), sum, 16) || sum != digest_bytes(kDigestStart, body)) {
    return false;
  }
  std::vector<std::string_view> words;
  // Running up to and including the size keeps an empty last word, so a stray blank changes the
  // count and the slot is refused.
  for (std::size_t at = 0; at <= body.size();) {
    const std::size_t blank = body.find(' ', at);
    const std::size_t end = blank == std::string_view::npos ? body.size() : blank;
    words.push_back(body.substr(at, end - at));
    at = end + 1;
  }
  if (words.size() != 16 || words[0] != kSlotTag || words[1].size() != 1) return false;
  slot = words[1][0];
  point = ProgressPoint{};
  const auto value = [&](std::size_t index, std::string_view key, std::string_view& out) {
    const std::string_view word = words[index];
    if (!word.starts_with(key) || word.size() <= key.size() || word[key.size()] != '=') return false;
    out = word.substr(key.size() + 1);
    return true;
  };
  std::string_view v;
  int started = 0;
  int done = 0;
  unsigned counter = 0;
  bool ok = value(2, "record", v) && parse_number(v, point.record);
  ok = ok && value(3, "offset", v) && parse_number(v, point.offset);
  ok = ok && value(4, "digest", v) && parse_number(v, point.digest, 16);
  // Bounded before the cast to 16 bits below, where 65536 would otherwise turn into 0.
  ok = ok && value(5, "counter", v) && parse_number(v, counter) && counter <= 0xFFFFU;
  ok = ok && value(6, "ofil", v) && decode_identity(v, point.ofil);
  ok = ok && value(7, "reply", v) && decode_identity(v, point.reply_log);
  ok = ok && value(8, "started", v) && parse_number(v, started);
  ok = ok && value(9, "log", v) && decode_identity(v, point.log);
  // A field may be empty: an empty path.
  const auto text_value = [&](std::size_t index, std::string_view key, std::string& out) {
    const std::string_view word = words[index];
    if (!word.starts_with(key) || word.size() < key.size() + 1 || word[key.size()] != '=') return false;
    return decode_text(word.substr(key.size() + 1), out);
  };
  ok = ok && text_value(10, "logpath", point.log_path);
  ok = ok && text_value(11, "from", point.rename.copy_path);
  ok = ok && text_value(12, "to", point.rename.list_path);
  ok = ok && value(13, "copy", v) && decode_identity(v, point.rename.copy);
  ok = ok && value(14, "done", v) && parse_number(v, done);
  ok = ok && text_value(15, "boot", boot_id);
  point.counter = static_cast<std::uint16_t>(counter);
  point.started = started != 0;
  point.done = done != 0;
  return ok && point.offset >= 0 && point.record >= 1;
}

ProgressSlots read_progress(const std::string& path, int* open_error) {
  ProgressSlots slots;
  DosFile file;
  if (open_error != nullptr) *open_error = 0;
  if (!file.open(path, OpenMode::kRead)) {
    if (open_error != nullptr) *open_error = file.open_error();
    return slots;
  }
  std::string line;
  while (file.read_piece(line, kSlotSize)) {
    char slot = 0;
    ProgressPoint point;
    std::string boot_id;
    // A damaged slot is skipped rather than ending the read, so the other one can still be used.
    if (!decode_progress_slot(line, slot, point, boot_id)) continue;
    if (slot == 'A') slots.checkpoint = point;
    if (slot == 'B') {
      slots.latest = point;
      slots.latest_boot_id = boot_id;
    }
  }
  return slots;
}

// Slot B may have been written without a flush: it outlives the process, but a power cut can lose
// it. It therefore counts only when a known boot id matches the current one; otherwise the flushed
// checkpoint is taken, or nothing when there is none.
std::optional<ProgressPoint> trusted_point(const ProgressSlots& slots, std::string_view boot_id) {
  if (slots.latest && !boot_id.empty() && slots.latest_boot_id == boot_id) return slots.latest;
  return slots.checkpoint;
}

ProgressFile::~ProgressFile() { close(); }

void ProgressFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool ProgressFile::open(const std::string& path, std::string boot_id) {
  close();
  path_ = path;
  boot_id_ = std::move(boot_id);
  // Opened without truncation, so the points of an earlier run stay readable until their slots are
  // overwritten.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

bool ProgressFile::write_slot(char slot, const ProgressPoint& point) {
  std::string text = encode_progress_slot(slot, point, boot_id_);
  // An oversized point is refused before anything is written, since it would run into the
  // neighbouring slot. One byte is held back because the line end takes two bytes in DOS form.
  if (text.size() > kSlotSize - 1) return false;
  // Padded with blanks to the slot's size, its line end last.
  text.insert(text.size() - 1, kSlotSize - 1 - text.size(), ' ');
  std::string bytes;
  append_dos_text(bytes, text);
  return write_all_at(fd_, bytes, slot == 'A' ? 0 : static_cast<long long>(kSlotSize));
}

bool ProgressFile::write_latest(const ProgressPoint& point) { return fd_ >= 0 && write_slot('B', point); }

bool ProgressFile::write_checkpoint(const ProgressPoint& point) {
  // Both slots get the same point, so the latest point never lags behind the checkpoint. One flush
  // after both writes covers them.
  if (fd_ < 0 || !write_slot('A', point) || !write_slot('B', point)) return false;
  if (::fdatasync(fd_) != 0) return false;
  // The file's own name must outlast a power cut too.
  if (!directory_synced_) directory_synced_ = sync_parent_directory(path_);
  return directory_synced_;
}

bool ProgressFile::remove() {
  close();
  // A file that is already gone counts as removed.
  return ::unlink(path_.c_str()) == 0 || errno == ENOENT;
}

}  // namespace vortash
