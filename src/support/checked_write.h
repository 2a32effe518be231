// Output that cannot be written is never reported as success.
#pragma once

#include <string>

#include "support/dos_file.h"
#include "support/outcome.h"

namespace vortash {

// Flushes `file`. When that or any earlier write of it failed (disk full,
// device error), reports "Could not write <path>" and returns an Outcome that
// ends the run with exit status 1.
Outcome flush_or_fail(DosFile& file, const std::string& path);

// The text reported for a file whose writes failed.
std::string could_not_write(const std::string& path);

}  // namespace vortash
