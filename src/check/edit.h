// vortash-check edit: the one safe way to change a list file by hand.
//
// A run of the exploder rewrites a list when a station subscribes or leaves,
// and an editor that saves the list meanwhile loses one of the two changes.
// The edit therefore holds the run lock (KivorBID.lck beside the counter
// file) from start to end, so that no run works while the sysop edits and no
// edit is saved while a run works; the sysop edits a private copy in
// $VISUAL or $EDITOR; the result is checked with the checks of
// `vortash-check lists` and, when they find something, the sysop edits
// again, saves anyway or quits; and it is put in place as every rewrite of
// the run does it, through the list copy file and a rename (at the target of
// a symbolic link, with the list's line ends and access rights).
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace vortash::check {

// How long the edit waits for a run that holds the lock.
inline constexpr std::chrono::milliseconds kEditLockPatience = std::chrono::seconds(30);

struct EditRequest {
  // The list file (NAME.dst), or a list's name, for sys/NAME.dst.
  std::string list;
  std::FILE* out = nullptr;  // findings, the question, what became of the list
  std::FILE* in = nullptr;   // the answers to the question (nullptr: standard input)
  std::chrono::milliseconds lock_patience = kEditLockPatience;
};

// The list file an edit of `list` works on: `list` itself when it names a
// ".dst" file (any case), else sys/`list`.dst.
std::string edited_list_path(const std::string& list);

// The run lock that guards the list file at `list_path`: KivorBID.lck in the
// list's directory, or, for a list in the FWD folder of a server-mode
// directory that holds a LOG folder beside it, in that LOG folder.
std::string edit_lock_path(const std::string& list_path);

// The editor command: $VISUAL, else $EDITOR, else vi.
std::string editor_command();

// Runs the edit. Returns 0 when the list was saved or left unchanged, 1 when
// it was not saved (the sysop quit, the editor failed, the new list could
// not be put in place), 2 when the edit could not start (the lock is held or
// cannot be made, the list cannot be read, no private copy can be made).
// Texts of failures go through report().
int run_edit(const EditRequest& request);

}  // namespace vortash::check
