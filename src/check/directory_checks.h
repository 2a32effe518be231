// The checks of a list directory as a whole, beside those of each list:
// files whose names differ only in case, list copy files that a rewrite left
// behind, and the counter file of the MIDs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "check/lint.h"

namespace vortash::check {

// One case-twins finding for every list or signature file of `names` (the
// file names of directory `dir`, in byte order) whose name equals an earlier
// one's without regard to case, naming that earlier file.
std::vector<Finding> find_case_twins(const std::string& dir, const std::vector<std::string>& names);

// True iff `name` is a list copy file's: it ends in ".ds$", any case.
bool is_list_copy_name(std::string_view name);

// The leftover-copy finding of the list copy file `name` in `dir`.
Finding leftover_copy(const std::string& dir, const std::string& name);

// The counter file's name in the list directory.
inline constexpr const char* kCounterFileName = "KivorBID.nr";

// The bad-counter finding of the counter file at `path`, when it cannot be
// read or holds no number (blanks and a sign may lead, then a digit must come).
std::vector<Finding> check_counter_file(const std::string& path);

}  // namespace vortash::check
