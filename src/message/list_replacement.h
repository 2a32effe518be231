// A list change waiting to be made: the list copy file, written whole and on
// disk, that is to be renamed over its list once the record that changed the
// list is complete in ofil. The list services make one, the message record
// holds it and the run's progress records and makes it. Part of the
// vocabulary that every step shares about one run and one message.
#pragma once

#include <string>

#include "support/file_identity.h"

namespace vortash {

struct ListReplacement {
  std::string copy_path;
  std::string list_path;
  FileIdentity copy;  // the copy file as written
  bool pending() const { return !copy_path.empty(); }
  // The copy file still stands as it was written: no later copy file of the
  // same list is taken for it.
  bool copy_still_written() const { return identity_of(copy_path).same_file(copy); }
};

}  // namespace vortash
