#include "check/edit.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "check/capture.h"
#include "check/directory_checks.h"
#include "check/lint.h"
#include "check/output.h"
#include "lists/list_rewrite.h"
#include "lists/list_walker.h"
#include "run/run_lock.h"
#include "support/dos_file.h"
#include "support/format.h"
#include "support/text.h"

namespace vortash::check {

namespace {

namespace fs = std::filesystem;

// The text of an open list file from where it stands to its end, as the
// exploder reads it: CR and Ctrl-Z dropped.
std::string rest_of(DosFile& file) {
  std::string text;
  ListWalker walker(file, WalkView::kServices);
  while (walker.next()) text += walker.line().with_line_feed;
  return text;
}

// The text of the list file at `path`, as rest_of reads it. False when the
// file cannot be read.
bool read_text(const std::string& path, std::string& text) {
  DosFile file;
  if (!file.open(path, OpenMode::kRead)) return false;
  text = rest_of(file);
  return true;
}

// Runs the editor on `file` through the shell, so that the command may carry
// options of its own ("emacs -nw"); the editor has the terminal. Returns its
// exit status, or -1 when it could not be started or did not end by itself.
int run_editor(const std::string& command, const std::string& file) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", (command + " \"$1\"").c_str(), "sh", file.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

enum class Answer { kEditAgain, kSave, kQuit };

// Asks what to do with an edit that the checks found fault with, until the
// answer is one of the three; the end of the input quits.
Answer ask(std::FILE* out, std::FILE* in, const std::string& path, std::size_t findings) {
  for (;;) {
    write_out(out, format_text("%s: %zu %s above. (e)dit again, (s)ave anyway, or (q)uit "
                               "without saving? ",
                               path.c_str(), findings, findings == 1 ? "finding" : "findings"));
    std::fflush(out);
    char line[256];
    if (std::fgets(line, sizeof line, in) == nullptr) {
      write_out(out, "\n");
      return Answer::kQuit;
    }
    switch (ascii_lower(line[0])) {
      case 'e': return Answer::kEditAgain;
      case 's': return Answer::kSave;
      case 'q': return Answer::kQuit;
      default: break;
    }
  }
}

// Puts the edited text in place of the list, as every rewrite of a list is
// made: through the list copy file, renamed over the list (over its target,
// when the list is a symbolic link), with the list's line ends and access
// rights. The owner of the list stays its owner where the system allows it.
bool save(const std::string& path, const std::string& edited) {
  ListRewrite rewrite(path);
  if (!rewrite.create().ok()) return false;
  DosFile text;
  if (!text.open(edited, OpenMode::kRead)) {
    report(format_text("vortash-check: edit: cannot read the edited copy %s\n", edited.c_str()));
    return false;
  }
  ListWalker walker(text, WalkView::kServices);
  while (walker.next()) rewrite.copy().write(walker.line().with_line_feed);
  DosFile unused;
  ListReplacement replacement;
  if (!rewrite.commit(unused, replacement).ok()) return false;

  // The list file is untouched until the rename: its owner is read here.
  const std::string& target = replacement.list_path;
  struct stat before {};
  const bool existed = ::stat(target.c_str(), &before) == 0;
  // A rename that fails leaves the new list in the copy file.
  if (!apply_list_replacement(replacement)) {
    report(format_text("vortash-check: edit: could not put the new list in place of %s; it stands "
                       "in %s\n",
                       target.c_str(), replacement.copy_path.c_str()));
    return false;
  }
  if (existed) static_cast<void>(::chown(target.c_str(), before.st_uid, before.st_gid));
  return true;
}

}  // namespace

std::string edited_list_path(const std::string& list) {
  if (list.size() >= 4 && equals_nocase(std::string_view(list).substr(list.size() - 4), ".dst")) {
    return list;
  }
  return "sys/" + list + ".dst";
}

std::string edit_lock_path(const std::string& list_path) {
  const fs::path dir = fs::path(list_path).parent_path();
  std::error_code ec;
  // In server mode the lists stand in FWD/ and the counter file in LOG/.
  const bool server_mode = dir.filename() == "FWD" && fs::is_directory(dir.parent_path() / "LOG", ec);
  const fs::path counter_dir = server_mode ? dir.parent_path() / "LOG" : dir;
  return run_lock_path((counter_dir / kCounterFileName).string());
}

std::string editor_command() {
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "vi";
}

int run_edit(const EditRequest& request) {
  std::FILE* in = request.in != nullptr ? request.in : stdin;
  const std::string path = edited_list_path(request.list);
  const fs::path as_path(path);
  const std::string dir = as_path.has_parent_path() ? as_path.parent_path().string() : ".";
  const std::string name = as_path.filename().string();

  // No run may rewrite the list while it is edited, nor start with half of it.
  RunLock lock;
  if (!lock.acquire(edit_lock_path(path), request.lock_patience).ok()) {
    report("vortash-check: edit: the list was not opened\n");
    return 2;
  }

  std::string original;
  DosFile list;
  const bool exists = list.open(path, OpenMode::kRead);
  if (!exists && list.open_error() != ENOENT) {
    report(format_text("vortash-check: edit: cannot read %s\n", path.c_str()));
    return 2;
  }
  if (exists) original = rest_of(list);
  list.close();

  TempDirectory work;
  if (!work.create("vortash-edit-")) {
    report("vortash-check: edit: cannot create a temporary directory\n");
    return 2;
  }
  // The editor gets the list as it stands on disk, with its own line ends.
  const std::string copy = (fs::path(work.path()) / name).string();
  {
    DosFile file;
    file.set_line_end(first_line_end(path));
    if (!file.open(copy, OpenMode::kWrite)) {
      report(format_text("vortash-check: edit: cannot write %s\n", copy.c_str()));
      return 2;
    }
    file.write(original);
    if (!file.close()) {
      report(format_text("vortash-check: edit: cannot write %s\n", copy.c_str()));
      return 2;
    }
  }

  const std::string editor = editor_command();
  for (;;) {
    const int status = run_editor(editor, copy);
    if (status != 0) {
      const bool none_set = std::getenv("VISUAL") == nullptr && std::getenv("EDITOR") == nullptr;
      report(format_text("vortash-check: edit: the editor %s ended with status %d: %s is "
                         "unchanged%s\n",
                         editor.c_str(), status, path.c_str(),
                         none_set ? " (set VISUAL or EDITOR to the editor to use)" : ""));
      return 1;
    }
    std::string edited;
    if (!read_text(copy, edited)) {
      report(format_text("vortash-check: edit: cannot read the edited copy %s\n", copy.c_str()));
      return 1;
    }
    if (edited == original) {
      write_out(request.out, format_text("%s: unchanged\n", path.c_str()));
      return 0;
    }
    std::vector<Finding> findings;
    std::string error;
    if (!lint_edited_list(dir, name, copy, findings, error)) {
      report(format_text("vortash-check: edit: %s\n", error.c_str()));
      return 1;
    }
    Answer answer = Answer::kSave;
    if (!findings.empty()) {
      for (const Finding& finding : findings) write_out(request.out, format_finding(finding));
      answer = ask(request.out, in, path, findings.size());
    }
    if (answer == Answer::kEditAgain) continue;
    if (answer == Answer::kQuit) {
      write_out(request.out, format_text("%s: unchanged\n", path.c_str()));
      return 1;
    }
    if (!save(path, copy)) return 1;
    write_out(request.out, format_text("%s: saved\n", path.c_str()));
    return 0;
  }
}

}  // namespace vortash::check
