#include "lists/list_rewrite.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "lists/list_walker.h"
#include "message/run_config.h"
#include "support/checked_write.h"
#include "support/file_identity.h"
#include "support/format.h"

namespace vortash {

std::string list_copy_path(std::string_view list_path) {
  std::string copy(list_path);
  copy.back() = '$';
  return copy;
}

std::string rewrite_target(const std::string& list_path) {
  namespace fs = std::filesystem;
  // More links than this in a chain is a loop; the path is then kept, and
  // the rename replaces the link as before.
  constexpr int kMostLinks = 40;
  fs::path path(list_path);
  for (int links = 0; links < kMostLinks; ++links) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec)) || ec) return path.string();
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) return path.string();
    // A relative target is taken from the link's own directory.
    path = target.is_absolute() ? target : (path.parent_path() / target).lexically_normal();
  }
  return list_path;
}

ListRewrite::ListRewrite(std::string_view list_path)
    : list_path_(rewrite_target(std::string(list_path))), copy_path_(list_copy_path(list_path_)) {}

Outcome ListRewrite::create() {
  // A list the sysop keeps with Unix line ends stays so; every other list is
  // written with the CR LF line ends of the BBS's files.
  copy_.set_line_end(first_line_end(list_path_));
  if (copy_.open(copy_path_, OpenMode::kWrite)) {
    // The rewritten list keeps the access rights the sysop gave the list file.
    std::error_code ec;
    const auto rights = std::filesystem::status(list_path_, ec).permissions();
    if (!ec) std::filesystem::permissions(copy_path_, rights, ec);
    return Outcome::proceed();
  }
  report(could_not_open_for_writing(copy_path_));
  return Outcome::end_run(1);
}

Outcome ListRewrite::commit(DosFile& list, ListReplacement& made) {
  const bool synced = copy_.sync();
  if (!copy_.close() || !synced) {
    report(could_not_write(copy_path_));
    return Outcome::end_run(1);
  }
  list.close();
  made = ListReplacement{copy_path_, list_path_, identity_of(copy_path_)};
  return Outcome::proceed();
}

bool apply_list_replacement(const ListReplacement& replacement) {
  // rename replaces the list in one step: at every moment the list path holds
  // either the old list or the whole new one. When it fails, both files stay.
  if (std::rename(replacement.copy_path.c_str(), replacement.list_path.c_str()) != 0) {
    return errno == ENOENT;
  }
  static_cast<void>(sync_parent_directory(replacement.list_path));
  return true;
}

bool copy_list_lines(DosFile& list, DosFile& copy, const TakesLine& takes, const WriteTaken& write_taken) {
  ListWalker walker(list, WalkView::kServices);
  bool taking = false;
  std::string taken;
  while (walker.next()) {
    const WalkedLine& line = walker.line();
    if (line.starts_line) taking = takes(line.text);
    if (!taking) {
      copy.write(line.with_line_feed);
      continue;
    }
    const bool ended = line.line_feed;
    taken.append(line.text);
    if (ended) {
      write_taken(taken, true, copy);
      taken.clear();
      taking = false;
    }
  }
  if (taking) write_taken(taken, false, copy);
  return walker.last_line_ended();
}

}  // namespace vortash
