// Lists that hand their copies back to themselves. An entry that names a
// list of the same BBS (a local name, or a bulletin, which the BBS hands to
// the exploder by its name wherever it is addressed) sends each copy through
// that list; a chain of such entries that comes back to the list it started
// from sends every copy round again, each time with a new MID, without end.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "check/lint.h"

namespace vortash::check {

// An entry of list `from` that hands each copy to list `to`. List names are
// lower-cased, as the exploder finds a list without regard to case.
struct ListReference {
  std::string file;   // the list file of `from`
  long line = 0;
  std::string entry;  // the entry as written
  std::string from;
  std::string to;
};

// One list-loop finding for every reference that lies on a loop, naming the
// shortest loop through it. `shown` gives each list's name as its file writes it.
std::vector<Finding> find_list_loops(const std::vector<ListReference>& references,
                                     const std::map<std::string, std::string>& shown);

}  // namespace vortash::check
