#include "run/kept_message.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "support/clock.h"
#include "support/date.h"
#include "support/dos_file.h"
#include "support/file_identity.h"
#include "support/format.h"

namespace vortash {

namespace {

// The file-name part of a path.
std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Moves `from` to `to` unless something stands at `to`. Returns 0, or the
// system's error number (EEXIST when `to` is taken).
int move_without_replacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  return errno;
}

// The name the copy of the message `input` is kept under, failed at the UTC
// time `when`: "Failed-YYMMDD-HHMMSS-" and the file name of `input`.
std::string kept_message_name(std::string_view input, std::time_t when) {
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  return format_text("Failed-%02d%02d%02d-%02d%02d%02d-", utc.tm_year % 100, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec) +
         std::string(file_name_of(input));
}

}  // namespace

void keep_failed_message(const RunConfig& config, int status, std::string_view reported) {
  const std::string log_dir = config.ddir + std::string(config.log_separator());
  std::string kept = config.ifil;
  if (config.delete_ifil) {
    const std::string base = log_dir + kept_message_name(config.ifil, current_time());
    std::string target = base;
    int error = move_without_replacing(config.ifil, target);
    for (int n = 2; error == EEXIST && n < 1000; ++n) {
      target = base + format_text(".%d", n);
      error = move_without_replacing(config.ifil, target);
    }
    // The BBS deletes its message once the run has ended: the move is on
    // disk before that.
    if (error == 0) {
      kept = target;
      static_cast<void>(sync_parent_directory(target));
    }
  }
  report(format_text("The message is kept as %s\n", kept.c_str()));

  const std::string log_path = log_dir + std::string(kFailedLogName);
  DosFile log;
  if (!log.open(log_path, OpenMode::kAppend)) {
    report(could_not_open_to_append(log_path));
    return;
  }
  log.write(format_text("# %s %s ended with status %d; the message is kept as %s\n", date_text().c_str(),
                        config.ifil.c_str(), status, kept.c_str()));
  log.write(reported);
  if (!reported.empty() && reported.back() != '\n') log.write("\n");
  if (!log.sync() || !log.close()) report(could_not_open_to_append(log_path));
}

}  // namespace vortash
