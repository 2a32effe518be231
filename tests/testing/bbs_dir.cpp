/*
 * Gives each test a private working directory with a pinned clock, time zone and error stream.
 * SetUp moves the whole process there, so relative paths given to the file helpers or used by the
 * program resolve inside it. run calls the program in process, and err and take_err read what
 * reached err_. TearDown detaches the stream and leaves the directory before deleting it.
 */
#include "testing/bbs_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run/run.h"
#include "support/clock.h"
#include "support/date.h"
#include "support/format.h"
#include "testing/streams.h"

namespace vortash::testing {

// 9203 days of 86400 seconds, plus 54120 seconds for 15:02.
std::time_t fixed_time() { return 795193320; }

void BbsDir::SetUp() {
  char buffer[4096];
  ASSERT_NE(nullptr, getcwd(buffer, sizeof buffer));
  old_cwd_ = buffer;
  // A writable array, because mkdtemp replaces the X's in place.
  char templ[] = "/tmp/vortash-test-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(templ));
  dir_ = templ;
  ASSERT_EQ(0, chdir(dir_.c_str()));
  std::filesystem::create_directory("sys");
  set_clock([] { return fixed_time(); });
  setenv("TZ", "GMT0", 1);
  unsetenv("VTX");
  reset_zone_name();
  err_ = std::tmpfile();
  set_report_stream(err_);
}

void BbsDir::TearDown() {
  // Detached before the close, so that no report can go to a closed stream.
  set_report_stream(nullptr);
  if (err_ != nullptr) std::fclose(err_);
  set_clock({});
  unsetenv("TZ");
  if (!old_cwd_.empty()) (void)chdir(old_cwd_.c_str());
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void BbsDir::write_dos(const std::string& path, const std::string& text) {
  std::string bytes;
  for (const char c : text) {
    // A CR already in `text` is kept, so "a\r\n" would become "a\r\r\n".
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  write_raw(path, bytes);
}

void BbsDir::write_raw(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string BbsDir::read_raw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string BbsDir::read_dos(const std::string& path) {
  std::string bytes = read_raw(path);
  if (bytes == "<missing>") return bytes;
  std::erase(bytes, '\r');
  return bytes;
}

bool BbsDir::exists(const std::string& path) { return std::filesystem::exists(path); }

int BbsDir::run(std::vector<std::string> args) {
  args.insert(args.begin(), "vortash");
  return run_vortash(args);
}

std::string BbsDir::err() { return without_banners(stream_text(err_)); }

std::string BbsDir::take_err() { return without_banners(take_stream_text(err_)); }

std::string BbsDir::without_banners(std::string text) {
  // Every standard-mode run opens with the two lines of the short banner.
  while (text.starts_with("VORTASH ")) {
    // "VORTASH a\nb\nrest" leaves "rest". With no line feed at all, npos + 1 wraps to 0, the
    // second search fails too, and the whole text is dropped.
    const std::size_t second = text.find('\n', text.find('\n') + 1);
    text.erase(0, second == std::string::npos ? text.size() : second + 1);
  }
  return text;
}

}  // namespace vortash::testing
