// Output that cannot be written is never reported as success: the one text
// for a file whose writes failed.
#pragma once

#include <string>

namespace vortash {

// "Could not write <path>" and an empty line.
std::string could_not_write(const std::string& path);

}  // namespace vortash
