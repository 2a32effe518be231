/*
 * Only builds the failure text; reporting it is left to callers.
 */
#include "support/checked_write.h"

#include "support/format.h"

namespace vortash {

std::string could_not_write(const std::string& path) {
  return format_text("Could not write %s\n\n", path.c_str());
}

}  // namespace vortash
