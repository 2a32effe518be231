/*
 * Turns a ProgressPoint into one line of text with a digest at its end, reads such lines back, and
 * writes them in turn into two places of a file kept open. Writing and reading mirror each other
 * field by field, so a change in slot_body needs its match in decode_progress_slot and
 * kFixedWords. A run gets its starting point from resume_point, which takes the newest readable
 * slot and then checks it against the export file. ProgressFile numbers on from the sequence given
 * to open, which must come before write_checkpoint.
 */
#include "run/progress.h"

#include <fcntl.h>
#include <sys/stat.h>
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

constexpr const char* kSlotTag = "VORTASH-PROGRESS";

// Paths go into a slot with every byte that could end a
// field or a line written as %XX.
std::string encode_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A blank parts the fields, '=' ends a key, ',' parts a log's path from its identity and '%'
    // starts an escape, so "My List,1" becomes "My%20List%2C1".
    if (byte <= ' ' || byte >= 0x7F || c == '%' || c == '=' || c == ',') {
      out += format_text("%%%02X", static_cast<unsigned>(byte));
    } else {
      out += c;
    }
  }
  return out;
}

// Undoes encode_text. Returns false for a '%' without two hex digits after it; `out` then holds
// only the part decoded so far.
bool decode_text(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned value = 0;
    // The escape needs index i + 2 to exist: "%2" is refused, "%20" passes.
    if (i + 2 >= text.size()) return false;
    const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    if (error != std::errc() || end != text.data() + i + 3) return false;
    out += static_cast<char>(value);
    i += 2;
  }
  return true;
}

// A missing file is written as "-", which keeps it apart from an empty one such as "5:77:0".
std::string encode_identity(const FileIdentity& id) {
  if (!id.exists) return "-";
  return format_text("%llu:%llu:%lld", id.device, id.inode, id.size);
}

// Takes the whole text or fails: from_chars stops at the first character that does not fit, so
// "12x" would otherwise pass as 12.
template <typename Number>
bool parse_number(std::string_view text, Number& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Undoes encode_identity. For "-" it returns true with id.exists false; a malformed text leaves
// exists false as well, so only the return value tells the two apart.
bool decode_identity(std::string_view text, FileIdentity& id) {
  id = FileIdentity{};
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
std::string slot_body(char slot, const ProgressPoint& point) {
  // The reader finds these fields by position, so their order is part of the format. The digest is
  // in hex and the other numbers are decimal, and the reader parses them with the same bases.
  std::string body = format_text(
      "%s %c seq=%llu record=%ld offset=%lld digest=%016llx counter=%u ofil=%s reply=%s started=%d "
      "from=%s to=%s copy=%s done=%d",
      kSlotTag, slot, point.sequence, point.record, point.offset,
      static_cast<unsigned long long>(point.digest), static_cast<unsigned>(point.counter),
      encode_identity(point.ofil).c_str(), encode_identity(point.reply_log).c_str(), point.started ? 1 : 0,
      encode_text(point.rename.copy_path).c_str(), encode_text(point.rename.list_path).c_str(),
      encode_identity(point.rename.copy).c_str(), point.done ? 1 : 0);
  for (const LoggedFile& log : point.logs) {
    body += format_text(" log=%s,%s", encode_text(log.path).c_str(), encode_identity(log.identity).c_str());
  }
  return body;
}

// The number of fields every slot has before its logs.
constexpr std::size_t kFixedWords = 14;

}  // namespace

std::string progress_path(std::string_view counter_path) { return with_extension(counter_path, ".pos"); }

// The sum covers the body without the blank before "sum="; the decoder cuts the text at the same
// place.
std::string encode_progress_slot(char slot, const ProgressPoint& point) {
  const std::string body = slot_body(slot, point);
  return format_text("%s sum=%016llx\n", body.c_str(),
                     static_cast<unsigned long long>(digest_bytes(kDigestStart, body)));
}

// Checks the digest before it looks at any field. After a false return `slot` and `point` may be
// partly filled and must not be used.
bool decode_progress_slot(std::string_view text, char& slot, ProgressPoint& point) {
  // The padding of blanks after the slot, and its line end, are no part of it.
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  const std::size_t sum_at = text.rfind(" sum=");
  if (sum_at == std::string_view::npos) return false;
  const std::string_view body = text.substr(0, sum_at);
  std::uint64_t sum = 0;
  if (!parse_number(text.substr(sum_at + 5), sum, 16) || sum != digest_bytes(kDigestStart, body)) {
    return false;
  }
  std::vector<std::string_view> words;
  // Splits at single blanks. For "a b" (size 3) `at` goes 0, 2, 4 and the loop ends; the <= lets a
  // body that ends in a blank yield its last, empty word.
  for (std::size_t at = 0; at <= body.size();) {
    const std::size_t blank = body.find(' ', at);
    const std::size_t end = blank == std::string_view::npos ? body.size() : blank;
    words.push_back(body.substr(at, end - at));
    at = end + 1;
  }
  if (words.size() < kFixedWords || words[0] != kSlotTag || words[1].size() != 1) return false;
  slot = words[1][0];
  point = ProgressPoint{};
  const auto value = [&](std::size_t index, std::string_view key, std::string_view& out) {
    const std::string_view word = words[index];
    if (!word.starts_with(key) || word.size() <= key.size() || word[key.size()] != '=') return false;
    out = word.substr(key.size() + 1);
    return true;
  };
  // A field may be empty: an empty path.
  const auto text_value = [&](std::size_t index, std::string_view key, std::string& out) {
    const std::string_view word = words[index];
    if (!word.starts_with(key) || word.size() < key.size() + 1 || word[key.size()] != '=') return false;
    return decode_text(word.substr(key.size() + 1), out);
  };
  std::string_view v;
  int started = 0;
  int done = 0;
  unsigned counter = 0;
  bool ok = value(2, "seq", v) && parse_number(v, point.sequence);
  ok = ok && value(3, "record", v) && parse_number(v, point.record);
  ok = ok && value(4, "offset", v) && parse_number(v, point.offset);
  ok = ok && value(5, "digest", v) && parse_number(v, point.digest, 16);
  // Read into a wider type first, so that 65536 is refused here instead of becoming 0 in the cast
  // below.
  ok = ok && value(6, "counter", v) && parse_number(v, counter) && counter <= 0xFFFFU;
  ok = ok && value(7, "ofil", v) && decode_identity(v, point.ofil);
  ok = ok && value(8, "reply", v) && decode_identity(v, point.reply_log);
  ok = ok && value(9, "started", v) && parse_number(v, started);
  ok = ok && text_value(10, "from", point.rename.copy_path);
  ok = ok && text_value(11, "to", point.rename.list_path);
  ok = ok && value(12, "copy", v) && decode_identity(v, point.rename.copy);
  ok = ok && value(13, "done", v) && parse_number(v, done);
  for (std::size_t i = kFixedWords; ok && i < words.size(); ++i) {
    ok = value(i, "log", v);
    // A comma inside the path is written as %2C, so the last comma is the one before the identity.
    const std::size_t comma = ok ? v.rfind(',') : std::string_view::npos;
    LoggedFile log;
    ok = ok && comma != std::string_view::npos && decode_text(v.substr(0, comma), log.path) &&
         decode_identity(v.substr(comma + 1), log.identity);
    if (ok) point.logs.push_back(std::move(log));
  }
  point.counter = static_cast<std::uint16_t>(counter);
  point.started = started != 0;
  point.done = done != 0;
  // Records count from 1 and offsets from 0, so smaller numbers are refused even when the digest
  // matches.
  return ok && point.offset >= 0 && point.record >= 1;
}

std::optional<ProgressPoint> read_progress(const std::string& path, int* open_error) {
  std::optional<ProgressPoint> newest;
  DosFile file;
  if (open_error != nullptr) *open_error = 0;
  if (!file.open(path, OpenMode::kRead)) {
    if (open_error != nullptr) *open_error = file.open_error();
    return newest;
  }
  std::string line;
  while (file.read_piece(line, ProgressFile::kSlotLimit)) {
    char slot = 0;
    ProgressPoint point;
    // A slot that fails is skipped and does not end the search: when number 8 is torn, number 7 is
    // still found.
    if (!decode_progress_slot(line, slot, point)) continue;
    if (!newest || point.sequence > newest->sequence) newest = std::move(point);
  }
  return newest;
}

std::optional<ProgressPoint> resume_point(const std::string& progress_file, const std::string& ifil,
                                          int& error) {
  error = 0;
  std::optional<ProgressPoint> point = read_progress(progress_file, &error);
  // A missing progress file only means that there is no earlier point. Any other open error stays
  // in `error`, so the caller can tell it from that case.
  if (error == ENOENT || error == ENOTDIR) error = 0;
  // The point belongs to this export file only when every byte before it is
  // the same: a new export file may have the old one's name and inode.
  std::uint64_t digest = kDigestStart;
  // With offset 0 no byte is read and `digest` stays kDigestStart, which the point's own digest
  // must then equal.
  if (point && point->offset > 0 && !digest_file_prefix(ifil, point->offset, digest)) point.reset();
  if (point && digest != point->digest) point.reset();
  return point;
}

ProgressFile::~ProgressFile() { close(); }

void ProgressFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool ProgressFile::open(const std::string& path, unsigned long long last_sequence) {
  close();
  path_ = path;
  sequence_ = last_sequence;
  // Opened without O_TRUNC, so the slots of an earlier run stay readable until a checkpoint is
  // written over them.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  // A slot that outgrows its place moves past everything the file holds.
  struct stat info {};
  end_ = 2 * static_cast<long long>(kSlotSize);
  if (::fstat(fd_, &info) == 0 && info.st_size > end_) end_ = static_cast<long long>(info.st_size);
  return true;
}

bool ProgressFile::fits(const ProgressPoint& point) {
  // The line end of the slot becomes CR LF on disk.
  return encode_progress_slot('A', point).size() + 1 <= kSlotLimit;
}

bool ProgressFile::write_checkpoint(ProgressPoint point) {
  if (fd_ < 0) return false;
  point.sequence = sequence_ + 1;
  // The sequence number alone picks the slot: 7 goes to A, 8 to B. A run that opens the file with
  // last_sequence 8 therefore writes 9 into A and leaves 8 whole.
  const std::size_t index = point.sequence % 2 == 1 ? 0 : 1;
  std::string text = encode_progress_slot(index == 0 ? 'A' : 'B', point);
  if (text.size() + 1 > kSlotLimit) return false;
  // A text of 2100 bytes takes 2101 with its CR, more than 2048, so its room becomes 4096. With
  // end_ at 4096 the slot moves to offset 4096 and end_ goes to 8192.
  if (text.size() + 1 > room_[index]) {
    // Never over the other slot, which holds the checkpoint in force.
    room_[index] = (text.size() + 1 + kSlotSize - 1) / kSlotSize * kSlotSize;
    offset_[index] = end_;
    end_ += static_cast<long long>(room_[index]);
  }
  // Padded with blanks to the slot's room, its line end (CR LF) last.
  text.insert(text.size() - 1, room_[index] - 1 - text.size(), ' ');
  std::string bytes;
  // The CR added here is the one byte the padding left free, so the bytes fill the room exactly
  // and nothing of a longer text written here before remains.
  append_dos_text(bytes, text);
  if (!write_all_at(fd_, bytes, offset_[index])) return false;
  if (::fdatasync(fd_) != 0) return false;
  // Raised only once the slot is on disk: after a failed write the next try uses the same number
  // and slot, and the other slot stays untouched.
  sequence_ = point.sequence;
  // The file's own name must outlast a power cut too.
  if (!directory_synced_) directory_synced_ = sync_parent_directory(path_);
  // False here means that the slot is written but its directory is not yet synced; the next
  // checkpoint tries the directory again.
  return directory_synced_;
}

}  // namespace vortash
