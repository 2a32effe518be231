/*
 * Turns the traced system calls of one run into the folder trees that a power cut could leave
 * behind. The constructor numbers the starting files as inodes; take() then follows names,
 * descriptors and sizes and records each change as an Op. state() replays the ops before a cut on
 * the starting inodes and decides which names, sizes and pages survived, and write_disk_tree puts
 * such a tree on disk. Calls must be given to take() in the order the run made them, because
 * offsets, sizes and names are worked out from the calls before. Inode numbers index both initial_
 * and sizes_.
 */
#include "testing/disk_model.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <system_error>

namespace vortash::testing {

namespace fs = std::filesystem;

namespace {

// File data is kept or lost in pieces of this size, and block_end rounds up to it: 0 stays 0, 1
// and 4096 give 4096, 4097 gives 8192.
constexpr long long kPage = 4096;

// The end of the block that holds the byte before `offset`: how far a file
// of `offset` bytes has blocks.
long long block_end(long long offset) { return (offset + kPage - 1) / kPage * kPage; }

// Matches a whole flag between bars, not a part of one: O_DIRECT is not found in
// O_RDONLY|O_DIRECTORY, because the match is followed by another letter.
bool has_flag(const std::string& flags, const char* flag) {
  const std::string f(flag);
  std::size_t at = 0;
  while ((at = flags.find(f, at)) != std::string::npos) {
    const std::size_t end = at + f.size();
    if ((at == 0 || flags[at - 1] == '|') && (end == flags.size() || flags[end] == '|')) return true;
    at = end;
  }
  return false;
}

// Base 0 reads decimal, 0x and leading-zero octal alike, and parsing stops at the first character
// that does not belong to the number.
long long number(const TracedArg& arg) { return std::strtoll(arg.text.c_str(), nullptr, 0); }

// Calls that would change a file in a way the model does not follow.
bool unmodelled(const std::string& name) {
  // take() stops at these even when the call itself failed. chdir and fchdir are among them
  // because absolute() resolves relative names against root_, and fork and its kin because the
  // model keeps a single descriptor table.
  static const char* const kNames[] = {"writev", "pwritev", "pwritev2", "fallocate", "copy_file_range",
                                       "sendfile", "splice", "symlink", "symlinkat", "chdir", "fchdir",
                                       "creat", "openat2", "mknod", "mknodat", "clone3", "fork", "vfork"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

}  // namespace

// Keys are paths relative to the root, with forward slashes; the root has no entry. lstat keeps
// symbolic links from being followed, and they are left out like other special files. Inode
// numbers are not filled in, so two hard links come back as two files with equal bytes.
DiskTree read_disk_tree(const fs::path& root) {
  DiskTree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = fs::relative(entry.path(), root).generic_string();
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    DiskFile file;
    file.mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
      file.directory = true;
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(entry.path(), std::ios::binary);
      file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      continue;
    }
    tree[path] = std::move(file);
  }
  return tree;
}

// Replaces whatever stands at `root`. A file whose inode is in `kept_files` is written into that
// kept file and hard-linked into place, so it has the same real inode number as the kept file;
// others are made anew.
void write_disk_tree(const fs::path& root, const DiskTree& tree, const KeptFiles& kept_files) {
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root);
  std::set<int> rewritten;
  // A map orders a folder before what stands in it.
  for (const auto& [path, file] : tree) {
    const fs::path target = root / path;
    if (file.directory) {
      fs::create_directory(target);
      continue;
    }
    const auto found = kept_files.find(file.inode);
    const bool is_kept = found != kept_files.end();
    const fs::path kept = is_kept ? found->second : fs::path();
    // When two names share a kept inode, the first writes the bytes and the second just adds a
    // link. Writing truncates the kept file in place, which preserves its inode.
    if (!is_kept || !rewritten.contains(file.inode)) {
      std::ofstream out(is_kept ? kept : target, std::ios::binary | std::ios::trunc);
      out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
      rewritten.insert(file.inode);
    }
    if (is_kept) fs::create_hard_link(kept, target);
  }
  // Modes are set last, since a folder that is read-only in the tree would refuse the files made
  // in it above.
  for (const auto& [path, file] : tree) ::chmod((root / path).c_str(), file.mode);
}

DiskModel::DiskModel(fs::path root, DiskTree before, unsigned umask, fs::path keep)
    : root_(std::move(root)), umask_(umask), keep_(std::move(keep)) {
  // The root gets the empty name, which is what inside() returns for it, so that opening the
  // folder itself finds an inode.
  before[""] = DiskFile{std::string(), 0755, true};
  for (auto& [path, file] : before) {
    // The number is the file's index in initial_, and sizes_ grows in step. The empty name sorts
    // first: a tree with just a.txt gives the root 0 and a.txt 1.
    initial_names_[path] = static_cast<int>(initial_.size());
    sizes_.push_back(static_cast<long long>(file.bytes.size()));
    // What was there before the run counts as on disk up to its block end: a file of 5000 bytes
    // has blocks up to 8192.
    const long long allocated = block_end(static_cast<long long>(file.bytes.size()));
    initial_.push_back(Inode{std::move(file.bytes), file.mode, file.directory, allocated});
  }
  names_ = initial_names_;
}

// Empty when dirfd is a descriptor the model does not follow. The path is tidied as text, without
// asking the file system, so it also works for files that are gone by now.
fs::path DiskModel::absolute(const std::string& dirfd, const std::string& path) const {
  fs::path base = root_;
  if (dirfd != "AT_FDCWD") {
    const auto it = descriptors_.find(static_cast<int>(std::strtol(dirfd.c_str(), nullptr, 10)));
    if (it == descriptors_.end() || it->second.inode < 0) return fs::path();
    base = root_ / it->second.path;
  }
  return (fs::path(path).is_absolute() ? fs::path(path) : base / path).lexically_normal();
}

// Returns one of three things: an empty string for the root itself, a relative name for what is in
// it, or a single NUL for a path outside or unknown. A NUL cannot occur in a real path, so callers
// can test for it. With root /t/r, /t/r/sys/../a gives a, and /t/x gives the NUL.
std::string DiskModel::inside(const std::string& dirfd, const std::string& path) const {
  const fs::path full = absolute(dirfd, path);
  if (full.empty()) return std::string(1, '\0');
  const std::string relative = full.lexically_relative(root_).generic_string();
  if (relative.empty() || relative.starts_with("..")) return std::string(1, '\0');  // outside
  return relative == "." ? std::string() : relative;
}

// A cut at n means that ops 0 to n-1 were made, so this is the first call that was not.
const std::string& DiskModel::call_at(std::size_t cut) const {
  static const std::string kEnd = "(the end of the run)";
  return cut < ops_.size() ? ops_[cut].call : kEnd;
}

// Appends the op. A sync first stamps its own index on the earlier writes it covers, those of its
// file or, for a sync of everything, of all files. A write that already has a stamp keeps it, as
// the first sync is what made it durable. For a write at index 2 and an fsync at 5, synced_by is
// 5.
void DiskModel::add(Op op, const Syscall& call) {
  op.call = readable_call(call);
  if (op.kind == Kind::kSync || op.kind == Kind::kSyncAll) {
    for (Op& earlier : ops_) {
      if (earlier.kind == Kind::kWrite && earlier.synced_by == SIZE_MAX &&
          (op.kind == Kind::kSyncAll || earlier.inode == op.inode)) {
        earlier.synced_by = ops_.size();
      }
    }
  }
  ops_.push_back(std::move(op));
}

// False means that the model can no longer follow the run, with the reason in `error`. Calls that
// failed or do not touch the folder mostly return true without adding an op, so they make no cut
// point.
bool DiskModel::take(const Syscall& call, std::string& error) {
  const std::string& name = call.name;
  const std::vector<TracedArg>& a = call.args;
  // Null for a descriptor that is unknown or belongs to a file outside the folder; the callers
  // then ignore the call.
  const auto fd_of = [&](std::size_t i) -> Descriptor* {
    if (i >= a.size()) return nullptr;
    const auto it = descriptors_.find(static_cast<int>(number(a[i])));
    return it == descriptors_.end() || it->second.inode < 0 ? nullptr : &it->second;
  };
  const bool ok = call.result >= 0;
  if (unmodelled(name)) {
    error = "a call the disk model does not know: " + call.line.substr(0, 200);
    return false;
  }
  if (name == "open" || name == "openat") {
    if (!ok) return true;
    const bool at = name == "openat";
    const std::string path = inside(at ? a[0].text : "AT_FDCWD", a[at ? 1 : 0].bytes);
    const std::string flags = a[at ? 2 : 1].text;
    Descriptor d;
    if (path.size() == 1 && path[0] == '\0') {
      // Stored although it is not followed, so that a reused number no longer points to the file
      // it stood for before.
      descriptors_[static_cast<int>(call.result)] = d;  // outside: followed no further
      return true;
    }
    auto it = names_.find(path);
    if (it == names_.end()) {
      if (!has_flag(flags, "O_CREAT")) {
        error = "a file opened that the model does not know: " + call.line.substr(0, 200);
        return false;
      }
      // The mode is octal and applies the umask as the kernel does: 0666 with umask 022 gives
      // 0644.
      const unsigned mode = static_cast<unsigned>(std::strtoul(a[at ? 3 : 2].text.c_str(), nullptr, 8)) & ~umask_;
      const int inode = static_cast<int>(sizes_.size());
      sizes_.push_back(0);
      it = names_.emplace(path, inode).first;
      Op op{Kind::kName};
      op.name = path;
      op.inode = inode;
      op.mode = mode;
      op.made = true;
      add(std::move(op), call);
    } else if (has_flag(flags, "O_TRUNC") && !has_flag(flags, "O_RDONLY") && sizes_[static_cast<std::size_t>(it->second)] > 0) {
      // Reached when there are bytes to drop; truncating an empty file changes nothing and gets no
      // op.
      Op op{Kind::kTruncate};
      op.inode = it->second;
      op.offset = 0;
      sizes_[static_cast<std::size_t>(op.inode)] = 0;
      add(std::move(op), call);
    }
    d.inode = it->second;
    d.path = path;
    d.append = has_flag(flags, "O_APPEND");
    descriptors_[static_cast<int>(call.result)] = d;
    return true;
  }
  if (name == "close") {
    descriptors_.erase(static_cast<int>(number(a[0])));
    return true;
  }
  if (name == "dup" || name == "dup2" || name == "dup3" ||
      (name == "fcntl" && a.size() > 1 && a[1].text.starts_with("F_DUPFD"))) {
    if (!ok) return true;
    const auto it = descriptors_.find(static_cast<int>(number(a[0])));
    if (it != descriptors_.end()) descriptors_[static_cast<int>(call.result)] = it->second;
    return true;
  }
  if (name == "read") {
    // Reads change no file but move the position at which a later write through the same
    // descriptor lands.
    if (Descriptor* d = fd_of(0); d != nullptr && call.result > 0) d->offset += call.result;
    return true;
  }
  if (name == "lseek") {
    if (Descriptor* d = fd_of(0); d != nullptr && ok) d->offset = call.result;
    return true;
  }
  if (name == "write" || name == "pwrite64") {
    Descriptor* d = fd_of(0);
    if (d == nullptr || call.result <= 0) return true;
    const std::size_t inode = static_cast<std::size_t>(d->inode);
    Op op{Kind::kWrite};
    op.inode = d->inode;
    // An append goes to the file's current end whatever the descriptor's offset, while pwrite64
    // brings its own offset and leaves the descriptor's as it was.
    op.offset = name == "pwrite64" ? number(a[3]) : (d->append ? sizes_[inode] : d->offset);
    // The result, not the requested length, says what was written: a call for 100 bytes that
    // returns 60 is recorded as 60.
    op.bytes = a[1].bytes.substr(0, static_cast<std::size_t>(call.result));
    // Lets state() tell an overwrite from an append later. sizes_ follows the file as the running
    // program sees it, not as it is on disk.
    op.size_before = sizes_[inode];
    sizes_[inode] = std::max(sizes_[inode], op.offset + call.result);
    if (name == "write") d->offset = op.offset + call.result;
    add(std::move(op), call);
    return true;
  }
  if (name == "ftruncate" || name == "truncate") {
    if (!ok) return true;
    Op op{Kind::kTruncate};
    if (name == "ftruncate") {
      Descriptor* d = fd_of(0);
      if (d == nullptr) return true;
      op.inode = d->inode;
    } else {
      const auto it = names_.find(inside("AT_FDCWD", a[0].bytes));
      if (it == names_.end()) return true;
      op.inode = it->second;
    }
    // The new length may also be greater than the old; state() then fills the gap with zeros.
    op.offset = number(a[1]);
    sizes_[static_cast<std::size_t>(op.inode)] = op.offset;
    add(std::move(op), call);
    return true;
  }
  if (name == "fsync" || name == "fdatasync") {
    Descriptor* d = fd_of(0);
    if (d == nullptr || !ok) return true;
    Op op{Kind::kSync};
    op.inode = d->inode;
    add(std::move(op), call);
    return true;
  }
  if (name == "sync" || name == "syncfs") {
    add(Op{Kind::kSyncAll}, call);
    return true;
  }
  if (name == "rename" || name == "renameat" || name == "renameat2" || name == "link" || name == "linkat") {
    if (!ok) return true;
    const bool at = name.ends_with("at") || name == "renameat2";
    const std::string from = inside(at ? a[0].text : "AT_FDCWD", a[at ? 1 : 0].bytes);
    const std::string to = inside(at ? a[2].text : "AT_FDCWD", a[at ? 3 : 1].bytes);
    const bool from_out = from.size() == 1 && from[0] == '\0';
    const bool to_out = to.size() == 1 && to[0] == '\0';
    if (from_out && to_out) return true;
    if (name.starts_with("link") && to_out && !from_out && names_.contains(from) &&
        absolute(at ? a[2].text : "AT_FDCWD", a[at ? 3 : 1].bytes).parent_path() == keep_) {
      // Notes where the real file can still be found. No op is added, as the run's own folder does
      // not change.
      kept_[names_[from]] = absolute(at ? a[2].text : "AT_FDCWD", a[at ? 3 : 1].bytes);
      return true;  // the shim keeps a file whose name is about to go
    }
    // A move or link with one end outside would bring in, or take away, content that the model
    // cannot account for.
    if (from_out || to_out || !names_.contains(from)) {
      error = "a name moved across the run's folder: " + call.line.substr(0, 200);
      return false;
    }
    if (name.starts_with("link")) {
      Op op{Kind::kName};
      op.name = to;
      op.inode = names_[from];
      names_[to] = names_[from];
      add(std::move(op), call);
    } else {
      Op op{Kind::kRename};
      op.name = from;
      op.to = to;
      // An existing target is replaced by taking over its name. Its inode number stays valid in
      // sizes_, so descriptors still open on the old file go on working.
      names_[to] = names_[from];
      names_.erase(from);
      add(std::move(op), call);
    }
    return true;
  }
  if (name == "unlink" || name == "unlinkat" || name == "rmdir") {
    if (!ok) return true;
    const bool at = name == "unlinkat";
    const std::string path = inside(at ? a[0].text : "AT_FDCWD", a[at ? 1 : 0].bytes);
    if (!names_.contains(path)) return true;
    // Just the name goes. Inode numbers are not reused, so later writes through an open descriptor
    // still have a place.
    Op op{Kind::kUnlink};
    op.name = path;
    names_.erase(path);
    add(std::move(op), call);
    return true;
  }
  if (name == "mkdir" || name == "mkdirat") {
    if (!ok) return true;
    const bool at = name == "mkdirat";
    const std::string path = inside(at ? a[0].text : "AT_FDCWD", a[at ? 1 : 0].bytes);
    if (path.size() == 1 && path[0] == '\0') return true;
    const int inode = static_cast<int>(sizes_.size());
    sizes_.push_back(0);
    names_[path] = inode;
    Op op{Kind::kName};
    op.name = path;
    op.inode = inode;
    op.mode = static_cast<unsigned>(std::strtoul(a[at ? 2 : 1].text.c_str(), nullptr, 8)) & ~umask_;
    op.made = true;
    op.folder = true;
    add(std::move(op), call);
    return true;
  }
  if (name == "chmod" || name == "fchmodat" || name == "fchmod") {
    if (!ok) return true;
    Op op{Kind::kChmod};
    if (name == "fchmod") {
      Descriptor* d = fd_of(0);
      if (d == nullptr) return true;
      op.inode = d->inode;
      // Unlike at creation, the umask plays no part in chmod.
      op.mode = static_cast<unsigned>(std::strtoul(a[1].text.c_str(), nullptr, 8));
    } else {
      const bool at = name == "fchmodat";
      const auto it = names_.find(inside(at ? a[0].text : "AT_FDCWD", a[at ? 1 : 0].bytes));
      if (it == names_.end()) return true;
      op.inode = it->second;
      op.mode = static_cast<unsigned>(std::strtoul(a[at ? 2 : 1].text.c_str(), nullptr, 8));
    }
    add(std::move(op), call);
    return true;
  }
  return true;
}

// Builds the tree left when power fails after the first `cut` ops. Metadata (names, modes,
// truncations, sizes) survives as an unbroken prefix, the journal, while written pages survive one
// by one. kEverything keeps all of it, kMixed draws at random, and any other choice keeps what a
// sync had secured. The same arguments give the same tree, so a failing case can be repeated.
DiskTree DiskModel::state(std::size_t cut, Survival survival, std::uint32_t seed) const {
  cut = std::min(cut, ops_.size());
  std::mt19937 random(seed * 7919U + static_cast<std::uint32_t>(cut));
  const auto keep = [&] { return survival == Survival::kEverything || (survival == Survival::kMixed && random() % 2 == 0); };
  // The journal is on disk up to `journal` (ops before it): at least up to
  // the last sync before the cut.
  std::size_t synced = 0;
  // A sync of one file commits the journal up to that point for all files, so the last sync before
  // the cut counts, whichever file it was for.
  for (std::size_t i = 0; i < cut; ++i) {
    if (ops_[i].kind == Kind::kSync || ops_[i].kind == Kind::kSyncAll) synced = i + 1;
  }
  std::size_t journal = synced;
  if (survival == Survival::kEverything) journal = cut;
  // With synced 3 and cut 7 the remainder is taken modulo 5, so journal falls between 3 and 7,
  // both included.
  if (survival == Survival::kMixed) journal = synced + random() % (cut - synced + 1);

  std::vector<Inode> inodes = initial_;
  // Files made during the run start out empty and get their mode when their kName op is replayed.
  inodes.resize(sizes_.size());
  std::map<std::string, int> names = initial_names_;
  std::set<std::pair<int, long long>> lost_pages;  // pages whose later versions are lost
  for (std::size_t i = 0; i < cut; ++i) {
    const Op& op = ops_[i];
    // Because the journal is a prefix, a rename cannot survive without the creation before it.
    const bool journaled = i < journal;
    Inode* inode = op.inode >= 0 ? &inodes[static_cast<std::size_t>(op.inode)] : nullptr;
    switch (op.kind) {
      case Kind::kName:
        if (!journaled) break;
        names[op.name] = op.inode;
        if (op.made) {
          inode->mode = op.mode & 07777;
          inode->directory = op.folder;
        }
        break;
      case Kind::kUnlink:
        if (journaled) names.erase(op.name);
        break;
      case Kind::kRename:
        if (journaled && names.contains(op.name)) {
          names[op.to] = names[op.name];
          names.erase(op.name);
        }
        break;
      case Kind::kTruncate:
        if (journaled) {
          inode->bytes.resize(static_cast<std::size_t>(op.offset), '\0');
          // Lowered as well, so that a later append beyond the new end is not taken for one inside
          // a block on disk.
          inode->allocated = std::min(inode->allocated, block_end(op.offset));
        }
        break;
      case Kind::kChmod:
        if (journaled) inode->mode = op.mode & 07777;
        break;
      case Kind::kSync:
      case Kind::kSyncAll:
        break;
      case Kind::kWrite: {
        // The covering sync must itself lie before the cut: with synced_by 5 the write is durable
        // from cut 6 on, not at 5.
        const bool durable = op.synced_by < cut;
        const long long end = op.offset + static_cast<long long>(op.bytes.size());
        std::string& bytes = inode->bytes;
        const long long size = static_cast<long long>(bytes.size());
        // An append that begins inside a block the file has on disk: its
        // new size is journaled with the write, its bytes come later. An
        // append to a block not yet on disk gets its size only when its
        // bytes are written.
        const bool in_block = op.offset < inode->allocated && end > size;
        // Copies a piece into the file. With `extend` the file grows to hold it and its blocks
        // count as on disk; without, the piece is trimmed to the present size and dropped if it
        // begins past the end, as happens when an earlier append was lost.
        const auto put = [inode, &bytes](long long at, std::string_view piece, bool extend) {
          const std::size_t from = static_cast<std::size_t>(at);
          if (extend && bytes.size() < from + piece.size()) bytes.resize(from + piece.size(), '\0');
          if (extend) inode->allocated = std::max(inode->allocated, block_end(at + static_cast<long long>(piece.size())));
          if (from >= bytes.size()) return;
          bytes.replace(from, std::min(piece.size(), bytes.size() - from), piece.substr(0, bytes.size() - from));
        };
        // The whole new size appears at once, filled with zeros: after a write of 50 bytes to the
        // end of a 100-byte file, the file has 150 bytes, the last 50 zero unless their page is
        // kept below.
        if (!durable && journaled && in_block) bytes.resize(static_cast<std::size_t>(end), '\0');
        for (long long at = op.offset; at < end;) {
          // Cuts the write at page borders: 200 bytes at offset 4000 become 4000 to 4096 and 4096
          // to 4200, and each part is kept or lost separately.
          const long long piece_end = std::min(end, (at / kPage + 1) * kPage);
          const std::string_view piece =
              std::string_view(op.bytes).substr(static_cast<std::size_t>(at - op.offset),
                                                static_cast<std::size_t>(piece_end - at));
          // A page reaches the disk as it stood after one of the writes to
          // it: once a write to a page is not kept, no later one is.
          const std::pair<int, long long> page{op.inode, at / kPage};
          const auto kept = [&] {
            const bool taken = !lost_pages.contains(page) && keep();
            if (!taken) lost_pages.insert(page);
            return taken;
          };
          // Needs no look at lost_pages: a sync covers all earlier writes to its file, so a
          // durable write cannot follow one that was lost.
          if (durable) {
            put(at, piece, true);
          } else if (piece_end <= op.size_before) {
            // Overwriting does not change the size, so it does not wait for the journal. With
            // size_before 5000, a write of 2000 bytes at 4000 has its first piece, up to 4096, in
            // place and its second, up to 6000, appended.
            if (kept()) put(at, piece, false);  // in place: this version or an earlier one
          } else if (journaled && kept()) {
            put(at, piece, true);  // appended: here, or missing (zeros when in_block)
          }
          at = piece_end;
        }
        break;
      }
    }
  }
  DiskTree tree;
  for (const auto& [path, number_of] : names) {
    // The root's entry served the lookups; a DiskTree holds just what stands in the folder.
    if (path.empty()) continue;
    const Inode& inode = inodes[static_cast<std::size_t>(number_of)];
    // Names of the same file share its number, by which write_disk_tree finds the kept file;
    // folders get -1. Inodes without a surviving name drop out here.
    tree[path] = DiskFile{inode.bytes, inode.mode, inode.directory, inode.directory ? -1 : number_of};
  }
  return tree;
}

// Files made during the run for which no real file is held yet. Each is listed under the name it
// was created with, even if it was renamed later.
std::vector<std::string> DiskModel::unkept() const {
  std::vector<std::string> names;
  for (const Op& op : ops_) {
    if (op.kind == Kind::kName && op.made && !op.folder && !kept_.contains(op.inode)) names.push_back(op.name);
  }
  return names;
}

// Hard-links the real files into keep_, so that they and their inode numbers outlive the names in
// the run's folder. Before the run this goes by the starting names, after it by those left at the
// end.
void DiskModel::keep_files(bool after_run) {
  fs::create_directories(keep_);
  for (const auto& [path, inode] : after_run ? names_ : initial_names_) {
    struct stat st {};
    const fs::path file = root_ / path;
    // Passes over the root, inodes already kept (a second name of the same file, say), names that
    // are gone and whatever is not a regular file.
    if (path.empty() || kept_.contains(inode) || ::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Named after the real inode number, which stays taken as long as the link exists, so two
    // files held at once cannot collide.
    const fs::path kept = keep_ / std::to_string(st.st_ino);
    std::error_code ec;
    if (!fs::exists(kept, ec)) fs::create_hard_link(file, kept, ec);
    if (!ec) kept_[inode] = kept;
  }
}

}  // namespace vortash::testing
