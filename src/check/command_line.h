// The command line of vortash-check: its own options, the two commands and
// the exit statuses. Kept apart from main so that tests drive it in process.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vortash::check {

// Runs vortash-check on `args` (args[0] is the program's own path). Results
// go to `out`; errors and usage texts go through report() to `err` (nullptr:
// the standard error stream); the answers of edit are read from `in`
// (nullptr: standard input). Returns the exit status:
//   lists:   0 nothing found, 1 something found, 2 usage error or unreadable directory;
//   preview: 0 every message ran, 1 a run of the exploder failed, 2 usage error
//            or a preview that cannot start;
//   edit:    0 saved or unchanged, 1 not saved, 2 usage error or an edit that
//            cannot start;
//   --help, and --version as the only argument: 0.
int run_check(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
              std::FILE* in = nullptr);

}  // namespace vortash::check
