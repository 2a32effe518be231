#include "support/checked_write.h"

#include "support/format.h"

namespace vortash {

std::string could_not_write(const std::string& path) {
  return format_text("Could not write %s\n\n", path.c_str());
}

Outcome flush_or_fail(DosFile& file, const std::string& path) {
  if (file.flush()) return Outcome::proceed();
  report(could_not_write(path));
  return Outcome::end_run(1);
}

Outcome end_record_or_fail(RecordFile& file) {
  if (file.end_record()) return Outcome::proceed();
  report(could_not_write(file.path()));
  return Outcome::end_run(1);
}

Outcome write_record_or_fail(RecordFile& file) {
  if (file.end_record() && file.flush()) return Outcome::proceed();
  report(could_not_write(file.path()));
  return Outcome::end_run(1);
}

}  // namespace vortash
