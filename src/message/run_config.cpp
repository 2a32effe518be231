/*
 * Composes a run's file paths from its settings, and the failure texts about files, as new
 * strings; no file is touched.
 */
#include "message/run_config.h"

#include "support/format.h"

namespace vortash {

namespace {
// Adds no separator of its own: "sys", "/" and MYLIST give sys/MYLIST.dst, but server mode's
// "FWD/" gives sysFWD/MYLIST.dst, so a folder below ddir needs ddir to end in a slash.
std::string join(std::string_view dir, std::string_view sep, std::string_view name,
                 std::string_view ending) {
  std::string path;
  path.reserve(dir.size() + sep.size() + name.size() + ending.size());
  path.append(dir).append(sep).append(name).append(ending);
  return path;
}
}  // namespace

std::string RunConfig::list_file_path(std::string_view name) const {
  return join(ddir, list_separator(), name, ".dst");
}

std::string RunConfig::signature_file_path(std::string_view name) const {
  return join(ddir, list_separator(), name, ".sgn");
}

std::string RunConfig::list_log_path(std::string_view list_name) const {
  return join(ldir, log_separator(), list_name, log_suffix);
}

std::string could_not_open_for_writing(const std::string& path) {
  return format_text("Could not open %s for writing\n\n", path.c_str());
}

std::string could_not_open_for_reading(const std::string& path) {
  return format_text("Could not open %s for reading\n\n", path.c_str());
}

std::string could_not_open_to_append(const std::string& path) {
  return format_text("Could not open %s to append\n\n", path.c_str());
}

std::string could_not_open_directory(const std::string& path) {
  return format_text("Could not open directory %s\n\n", path.c_str());
}

std::string could_not_use_as_output(const std::string& ofil) {
  return format_text("Could not use %s as output: it is the input file\n\n", ofil.c_str());
}

}  // namespace vortash
