#include "run/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <utility>
#include <vector>

#include "lists/list_rewrite.h"
#include "run/message_loop.h"
#include "support/checked_write.h"
#include "support/digest.h"
#include "support/dos_file.h"
#include "support/file_identity.h"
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
    if (byte <= ' ' || byte >= 0x7F || c == '%' || c == '=' || c == ',') {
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
    if (i + 2 >= text.size()) return false;
    const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    if (error != std::errc() || end != text.data() + i + 3) return false;
    out += static_cast<char>(value);
    i += 2;
  }
  return true;
}

std::string encode_identity(const FileIdentity& id) {
  if (!id.exists) return "-";
  return format_text("%llu:%llu:%lld", id.device, id.inode, id.size);
}

template <typename Number>
bool parse_number(std::string_view text, Number& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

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

// The fields every slot has from `at` on: the record, its offset and the
// digest before it, the counter, ofil, Reply-To.log and whether it began.
template <typename Value>
bool decode_head(const Value& value, std::size_t at, ProgressPoint& point, unsigned& counter, int& started) {
  std::string_view v;
  bool ok = value(at, "record", v) && parse_number(v, point.record);
  ok = ok && value(at + 1, "offset", v) && parse_number(v, point.offset);
  ok = ok && value(at + 2, "digest", v) && parse_number(v, point.digest, 16);
  ok = ok && value(at + 3, "counter", v) && parse_number(v, counter) && counter <= 0xFFFFU;
  ok = ok && value(at + 4, "ofil", v) && decode_identity(v, point.ofil);
  ok = ok && value(at + 5, "reply", v) && decode_identity(v, point.reply_log);
  return ok && value(at + 6, "started", v) && parse_number(v, started);
}

// A slot as releases before the blocks wrote it: a checkpoint (A), and the
// point before the latest record (B), which counts only in the boot that
// wrote it. Read so that a run cut short by such a release goes on where it
// stopped: the latest point ranks above the checkpoint, and one of an
// earlier boot is no slot at all.
template <typename Value, typename TextValue>
bool decode_earlier_slot(const std::vector<std::string_view>& words, char slot, ProgressPoint& point,
                         const Value& value, const TextValue& text_value) {
  if (words.size() != 16) return false;
  std::string_view v;
  int started = 0;
  int done = 0;
  unsigned counter = 0;
  LoggedFile log;
  std::string boot;
  bool ok = decode_head(value, 2, point, counter, started);
  ok = ok && value(9, "log", v) && decode_identity(v, log.identity);
  ok = ok && text_value(10, "logpath", log.path);
  ok = ok && text_value(11, "from", point.rename.copy_path);
  ok = ok && text_value(12, "to", point.rename.list_path);
  ok = ok && value(13, "copy", v) && decode_identity(v, point.rename.copy);
  ok = ok && value(14, "done", v) && parse_number(v, done);
  ok = ok && text_value(15, "boot", boot);
  if (!ok || point.offset < 0 || point.record < 1) return false;
  if (slot == 'B' && (boot.empty() || boot != current_boot_id())) return false;
  point.sequence = slot == 'B' ? 2 : 1;
  point.counter = static_cast<std::uint16_t>(counter);
  point.started = started != 0;
  point.done = done != 0;
  // A record begun: its list log is cut back to where it stood before it.
  if (point.started && !log.path.empty()) point.logs.push_back(std::move(log));
  return true;
}

}  // namespace

std::string progress_path(std::string_view counter_path) { return with_extension(counter_path, ".pos"); }

std::string encode_progress_slot(char slot, const ProgressPoint& point) {
  const std::string body = slot_body(slot, point);
  return format_text("%s sum=%016llx\n", body.c_str(),
                     static_cast<unsigned long long>(digest_bytes(kDigestStart, body)));
}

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
  if (words[2].starts_with("record=")) return decode_earlier_slot(words, slot, point, value, text_value);
  std::string_view v;
  int started = 0;
  int done = 0;
  unsigned counter = 0;
  bool ok = value(2, "seq", v) && parse_number(v, point.sequence);
  ok = ok && decode_head(value, 3, point, counter, started);
  ok = ok && text_value(10, "from", point.rename.copy_path);
  ok = ok && text_value(11, "to", point.rename.list_path);
  ok = ok && value(12, "copy", v) && decode_identity(v, point.rename.copy);
  ok = ok && value(13, "done", v) && parse_number(v, done);
  for (std::size_t i = kFixedWords; ok && i < words.size(); ++i) {
    ok = value(i, "log", v);
    const std::size_t comma = ok ? v.rfind(',') : std::string_view::npos;
    LoggedFile log;
    ok = ok && comma != std::string_view::npos && decode_text(v.substr(0, comma), log.path) &&
         decode_identity(v.substr(comma + 1), log.identity);
    if (ok) point.logs.push_back(std::move(log));
  }
  point.counter = static_cast<std::uint16_t>(counter);
  point.started = started != 0;
  point.done = done != 0;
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
    if (!decode_progress_slot(line, slot, point)) continue;
    if (!newest || point.sequence > newest->sequence) newest = std::move(point);
  }
  return newest;
}

std::optional<ProgressPoint> resume_point(const std::string& progress_file, const std::string& ifil,
                                          int& error) {
  error = 0;
  std::optional<ProgressPoint> point = read_progress(progress_file, &error);
  if (error == ENOENT || error == ENOTDIR) error = 0;
  // The point belongs to this export file only when every byte before it is
  // the same: a new export file may have the old one's name and inode.
  std::uint64_t digest = kDigestStart;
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
  const std::size_t index = point.sequence % 2 == 1 ? 0 : 1;
  std::string text = encode_progress_slot(index == 0 ? 'A' : 'B', point);
  if (text.size() + 1 > kSlotLimit) return false;
  if (text.size() + 1 > room_[index]) {
    // Never over the other slot, which holds the checkpoint in force.
    room_[index] = (text.size() + 1 + kSlotSize - 1) / kSlotSize * kSlotSize;
    offset_[index] = end_;
    end_ += static_cast<long long>(room_[index]);
  }
  // Padded with blanks to the slot's room, its line end (CR LF) last.
  text.insert(text.size() - 1, room_[index] - 1 - text.size(), ' ');
  std::string bytes;
  append_dos_text(bytes, text);
  if (!write_all_at(fd_, bytes, offset_[index])) return false;
  if (::fdatasync(fd_) != 0) return false;
  sequence_ = point.sequence;
  // The file's own name must outlast a power cut too.
  if (!directory_synced_) directory_synced_ = sync_parent_directory(path_);
  return directory_synced_;
}

namespace {

// A log that records after a checkpoint appended to goes back to the length
// the checkpoint names; one they created goes away.
void undo_appends(const std::string& path, const FileIdentity& before) {
  if (path.empty()) return;
  if (before.exists) {
    static_cast<void>(cut_back_file(path, before, before.size));
  } else if (identity_of(path).exists) {
    ::unlink(path.c_str());
  }
}

bool same_state(const FileIdentity& a, const FileIdentity& b) {
  if (!a.exists || !b.exists) return a.exists == b.exists;
  return a.same_file(b) && a.size == b.size;
}

}  // namespace

namespace {

// Saves mid_counter as the counter file, on disk, at the end of a run (or
// when a run ends early). When it cannot, writes "WARNING: ", the open
// failure and "last MID$ used was R%.4X-%s" and returns false; the counter
// file then still holds a number no MID given out passes, since MIDs are
// saved ahead.
bool save_counter_at_end(const RunConfig& config, CounterFile& counter, const MidState& mids) {
  if (counter.save(mids.mid_counter, true)) return true;
  report("WARNING: ");
  report(could_not_open_for_writing(config.counter_path));
  report(format_text("last MID$ used was R%.4X-%s\n\n", static_cast<unsigned>(mids.mid_counter),
                     config.short_hname.c_str()));
  return false;
}

}  // namespace

Journal::Journal(const RunConfig& config, RunFiles& files, MidState& mids, Outbox& outbox)
    : config_(config),
      files_(files),
      mids_(mids),
      outbox_(outbox),
      counter_(config.counter_path),
      progress_path_(progress_path(config.counter_path)) {
  // Every block of MIDs is on disk in the counter file before its first MID
  // is used.
  mids_.counter = &counter_;
}

Outcome Journal::resume(DosFile& ifil) {
  int error = 0;
  const std::uint16_t loaded = load_counter(config_.counter_path, &error);
  // A run killed while it replaced the counter file leaves its temporary
  // copy; the counter file itself is whole either way.
  ::unlink(counter_temporary_path(config_.counter_path).c_str());
  // A counter file that is there but cannot be read would restart the MIDs,
  // and the BBS would throw the new messages away as duplicates of old ones.
  if (error != 0 && error != ENOENT && error != ENOTDIR) {
    report(could_not_open_for_reading(config_.counter_path));
    return Outcome::end_run(1);
  }
  mids_.mid_counter = loaded;
  mids_.saved_to = loaded;
  next_digest_ = kDigestStart;
  // Checkpoints go on numbering from the last one in the file, whichever
  // export file it was for, so that an old one is never taken for newer.
  if (const std::optional<ProgressPoint> any = read_progress(progress_path_)) last_.sequence = any->sequence;

  const std::optional<ProgressPoint> point = resume_point(progress_path_, config_.ifil, error);
  if (error != 0) {
    report(could_not_open_for_reading(progress_path_));
    return Outcome::end_run(1);
  }
  if (!point) {
    static_cast<void>(ifil.seek_read(0, kDigestStart));
    return Outcome::proceed();
  }

  resumed_ = true;
  VORTASH_TRY(undo_after(*point));
  if (point->rename.pending() && point->rename.copy_still_written()) {
    static_cast<void>(apply_list_replacement(point->rename));
  }
  if (!ifil.seek_read(point->offset, point->digest)) {
    report(could_not_open_for_reading(config_.ifil));
    return Outcome::end_run(1);
  }
  const unsigned long long sequence = last_.sequence;
  last_ = *point;
  last_.sequence = sequence;
  last_.rename = ListReplacement{};
  last_.started = false;
  have_checkpoint_ = true;
  next_offset_ = point->offset;
  next_digest_ = point->digest;
  next_record_ = point->record;
  records_seen_ = point->record - 1;
  mids_.mid_counter = point->counter;
  // Said once, when there is something left to do: an export file kept
  // whole after its last record was done is passed over without a word.
  if (!point->done || ifil.identity().size > point->offset) {
    report(format_text("Resuming %s at record %ld (offset %lld)\n", config_.ifil.c_str(), point->record,
                       point->offset));
  }
  return Outcome::proceed();
}

Outcome Journal::undo_after(const ProgressPoint& point) {
  // What ofil holds beyond the checkpoint was written after it: when it is
  // still the file the checkpoint names (or one made since, where it names
  // none), it is cut back.
  const auto beyond = [&](const FileIdentity& now) {
    if (!point.ofil.exists) return now.exists && now.size > 0;
    return now.same_file(point.ofil) && now.size > point.ofil.size;
  };
  if (beyond(identity_of(config_.ofil))) {
    // Under the BBS's import lock, so that the BBS never imports the part
    // that is about to be written again; the lock stays for the first block.
    VORTASH_TRY(outbox_.open());
    block_start_ = std::chrono::steady_clock::now();
    if (beyond(outbox_.identity()) && !outbox_.cut_back_to(point.ofil.exists ? point.ofil.size : 0)) {
      report(could_not_write(config_.ofil));
      return Outcome::end_run(1);
    }
  }
  for (const LoggedFile& log : point.logs) undo_appends(log.path, log.identity);
  undo_appends(config_.reply_log_path, point.reply_log);
  return Outcome::proceed();
}

bool Journal::names_log(const std::string& path) const {
  return std::any_of(last_.logs.begin(), last_.logs.end(),
                     [&](const LoggedFile& log) { return log.path == path; });
}

FileIdentity Journal::ofil_now() const {
  if (outbox_.is_open()) return outbox_.identity();
  return identity_of(config_.ofil);
}

// Reply-To.log is held open by the run once a message has opened it: its
// length is known from what the run wrote, without asking the system.
FileIdentity Journal::reply_log_now() {
  const DosFile& log = files_.reply_log;
  if (!log.is_open()) return identity_of(config_.reply_log_path);
  if (!reply_log_known_) {
    reply_log_ = log.identity();
    reply_log_written_ = log.bytes_written();
    reply_log_known_ = true;
  }
  FileIdentity now = reply_log_;
  now.size += log.bytes_written() - reply_log_written_;
  return now;
}

// A list log held open by the run: its length as opened and what the run
// wrote since.
FileIdentity Journal::log_now(const LoggedFile& log) {
  const auto held = files_.logs.find(log.path);
  if (held == files_.logs.end() || !held->second.file.is_open()) return identity_of(log.path);
  FileIdentity now = held->second.opened;
  now.size += held->second.file.bytes_written();
  return now;
}

Outcome Journal::put_on_disk() {
  if (sync_all()) return Outcome::proceed();
  report(could_not_write(config_.ofil));
  return Outcome::end_run(1);
}

bool Journal::sync_all() {
  bool on_disk = !outbox_.is_open() || outbox_.sync();
  for (const std::string& path : block_logs_) {
    const auto held = files_.logs.find(path);
    const bool created = std::any_of(last_.logs.begin(), last_.logs.end(), [&](const LoggedFile& log) {
      return log.path == path && !log.identity.exists;
    });
    if (held != files_.logs.end() && held->second.file.is_open()) {
      on_disk = held->second.file.sync() && on_disk;
      if (created) on_disk = sync_parent_directory(path) && on_disk;
    } else {
      on_disk = sync_file(path, created) && on_disk;
    }
  }
  if (files_.reply_log.is_open()) {
    on_disk = files_.reply_log.sync() && on_disk;
    if (!last_.reply_log.exists) on_disk = sync_parent_directory(config_.reply_log_path) && on_disk;
  }
  if (on_disk) block_logs_.clear();
  return on_disk;
}

ProgressPoint Journal::point_now(bool started) {
  ProgressPoint point;
  point.offset = next_offset_;
  point.digest = next_digest_;
  point.record = next_record_;
  point.counter = mids_.mid_counter;
  point.ofil = ofil_now();
  point.reply_log = started ? reply_before_ : reply_log_now();
  point.logs = last_.logs;
  for (LoggedFile& log : point.logs) {
    // The record the run stopped in is cut back from its logs by the next run.
    log.identity = started && log.path == open_log_ ? log_before_ : log_now(log);
  }
  point.started = started;
  return point;
}

Outcome Journal::checkpoint(const ListReplacement* replacement, bool done) {
  ProgressPoint point = point_now(false);
  point.done = done;
  if (replacement != nullptr) point.rename = *replacement;
  if (!file_.write_checkpoint(point)) {
    report(could_not_write(file_.path()));
    return Outcome::end_run(1);
  }
  last_ = point;
  have_checkpoint_ = true;
  return Outcome::proceed();
}

Outcome Journal::end_block(const ListReplacement* replacement) {
  // Nothing is claimed before what the claim counts on is on disk: the
  // counter is, since every block of MIDs is saved ahead on disk.
  VORTASH_TRY(put_on_disk());
  VORTASH_TRY(checkpoint(replacement));
  // Only now may the BBS import what the block wrote.
  return outbox_.close();
}

Outcome Journal::before_record(const std::string& log_path) {
  if (first_) {
    first_ = false;
    // The first save of the counter: MIDs taken now could not be kept
    // without it.
    if (!save_mids_ahead(mids_)) {
      report(could_not_open_for_writing(config_.counter_path));
      first_save_failed_ = true;
      return Outcome::end_run(1);
    }
    if (!file_.open(progress_path_, last_.sequence)) {
      report(could_not_open_for_writing(progress_path_));
      return Outcome::end_run(1);
    }
  }
  if (!have_checkpoint_ || !names_log(log_path)) {
    if (outbox_.is_open()) VORTASH_TRY(end_block());
    // The log as it stands is on disk before a checkpoint names it.
    const FileIdentity log = identity_of(log_path);
    if (log.exists && !sync_file(log_path, false)) {
      report(could_not_write(log_path));
      return Outcome::end_run(1);
    }
    // The records after the checkpoint append only to logs it names: when
    // they do not all fit, the new one alone is named.
    last_.logs.push_back(LoggedFile{log_path, log});
    if (!ProgressFile::fits(last_)) last_.logs.assign(1, LoggedFile{log_path, log});
    VORTASH_TRY(checkpoint());
  }
  // ofil as it stands before the record, once the record has opened it.
  ofil_before_ = outbox_.is_open() ? outbox_.identity().size : -1;
  record_open_ = true;
  counter_before_ = mids_.mid_counter;
  open_log_ = log_path;
  ofil_before_ = outbox_.identity().size;
  for (const LoggedFile& log : last_.logs) {
    if (log.path == log_path) log_before_ = log_now(log);
  }
  reply_before_ = reply_log_now();
  block_logs_.insert(log_path);
  return Outcome::proceed();
}

Outcome Journal::open_output() {
  if (outbox_.is_open()) return Outcome::proceed();
  VORTASH_TRY(outbox_.open());
  block_start_ = std::chrono::steady_clock::now();
  if (record_open_) ofil_before_ = outbox_.identity().size;
  // The BBS has taken ofil away (or emptied it) since the checkpoint: the
  // next checkpoint must not name the old file, nor a later run cut the new
  // one back to the old one's size. An ofil the checkpoint names as missing
  // and that this block made empty needs none: a later run empties it.
  const FileIdentity now = outbox_.identity();
  const bool made_empty = !last_.ofil.exists && now.size == 0;
  if (!same_state(now, last_.ofil) && !made_empty) VORTASH_TRY(checkpoint());
  return Outcome::proceed();
}

Outcome Journal::after_record(DosFile& ifil, const ListReplacement& replacement) {
  record_open_ = false;
  next_offset_ = ifil.read_offset();
  next_digest_ = ifil.read_digest();
  next_record_ = records_seen_ + 1;
  if (replacement.pending()) {
    // The rename is on record, on disk, before it is made: the next run makes
    // it if this one cannot, and never does the record again on the old list.
    VORTASH_TRY(end_block(&replacement));
    static_cast<void>(apply_list_replacement(replacement));
    return Outcome::proceed();
  }
  if (std::chrono::steady_clock::now() - block_start_ >= kBlockTime) return end_block();
  return Outcome::proceed();
}

bool Journal::export_grown(DosFile& ifil) {
  if (!export_failure_.ok()) return false;
  if (!export_lock_.held()) {
    export_failure_ = export_lock_.acquire(config_.ifil);
    if (!export_failure_.ok()) return false;
  }
  const FileIdentity read = ifil.identity();
  if (!read.same_file(identity_of(config_.ifil)) || read.size <= ifil.read_offset()) return false;
  export_lock_.release();
  return true;
}

int Journal::finish(DosFile& ifil) {
  // Every word of the end is said while the export file's lock is held.
  const int status = finish_locked(ifil);
  export_lock_.release();
  return status;
}

int Journal::finish_locked(DosFile& ifil) {
  // Everything the deletion of the export file gives up is on disk first.
  if (!put_on_disk().ok()) return 1;
  // A failed save has said so; the counter file still covers every MID given
  // out, on disk, since its blocks were saved ahead.
  static_cast<void>(save_counter_at_end(config_, counter_, mids_));
  if (file_.is_open()) {
    next_offset_ = ifil.read_offset();
    next_digest_ = ifil.read_digest();
    next_record_ = records_seen_ + 1;
    if (!checkpoint(nullptr, true).ok()) return 1;
  }
  if (!outbox_.close().ok()) return 1;
  const FileIdentity read = ifil.identity();
  ifil.close();
  if (config_.delete_ifil && read.same_file(identity_of(config_.ifil))) {
    if (::unlink(config_.ifil.c_str()) != 0 && errno != ENOENT) {
      report(format_text("Could not delete %s\n\n", config_.ifil.c_str()));
      return 1;
    }
    // Once the deletion is on disk, the progress record of the export file
    // is no longer needed.
    if (sync_parent_directory(config_.ifil) && (file_.is_open() || resumed_)) {
      file_.close();
      ::unlink(progress_path_.c_str());
    }
  }
  return 0;
}

int Journal::abandon(int status) {
  const bool started = record_open_;
  // The record the run stopped in is done again from the counter it began
  // with; the counter file keeps every MID given out.
  const std::uint16_t counter_after = mids_.mid_counter;
  if (started) {
    mids_.mid_counter = counter_before_;
    // Nothing of it reaches the BBS: the lock still stands.
    if (outbox_.is_open() && ofil_before_ >= 0) static_cast<void>(outbox_.cut_back_to(ofil_before_));
  }
  // The records done so far need not be done again: a checkpoint after
  // them, when their output can be put on disk; else the next run goes on
  // from the checkpoint before.
  // Said nothing of: the fault that ends the run has been said.
  if (file_.is_open() && (outbox_.is_open() || started) && sync_all()) {
    static_cast<void>(file_.write_checkpoint(point_now(started)));
  }
  record_open_ = false;
  mids_.mid_counter = counter_after;
  outbox_.close_quietly();
  // No MID taken so far may ever be given out again.
  if (!first_save_failed_) static_cast<void>(save_counter_at_end(config_, counter_, mids_));
  return status;
}

}  // namespace vortash
