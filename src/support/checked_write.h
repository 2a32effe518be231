// Output that cannot be written is never reported as success.
#pragma once

#include <string>

#include "support/dos_file.h"
#include "support/record_file.h"
#include "support/outcome.h"

namespace vortash {

// Flushes `file`. When that or any earlier write of it failed (disk full,
// device error), reports "Could not write <path>" and returns an Outcome that
// ends the run with exit status 1.
Outcome flush_or_fail(DosFile& file, const std::string& path);

// Ends a record of `file` (see RecordFile::end_record); the record may stay
// gathered in memory with the records that follow it. When a write of it
// has failed, reports "Could not write <path>" and returns an Outcome that
// ends the run with exit status 1; the file then ends with its last whole record.
Outcome end_record_or_fail(RecordFile& file);

// Ends a record of `file` and writes out everything gathered. Fails as
// end_record_or_fail does.
Outcome write_record_or_fail(RecordFile& file);

// The text reported for a file whose writes failed.
std::string could_not_write(const std::string& path);

}  // namespace vortash
