/*
 * Checks that start-up turns the argument list, the VTX value and INIT.SRV into a RunConfig, or
 * else into an Outcome with an exit status and an exact message. Table-driven cases go mostly
 * through load_run_config; the helpers for the program name, the short hname, INIT.SRV and the
 * input file are also called directly. StartupTest fixes the clock and captures the reports in one
 * temporary stream, which tests with several failing cases must empty between them.
 * StartupInDirTest adds a fresh current directory, because INIT.SRV is opened by a relative name.
 */
#include "run/startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/clock.h"
#include "support/format.h"
#include "support/text.h"
#include "testing/streams.h"

namespace vortash {
namespace {

namespace fs = std::filesystem;

// 2 January 1995, 13:04:05 UTC: log suffix 95.Jan.
std::time_t january_1995() {
  // tm_year counts from 1900 and tm_mon from 0. timegm reads the fields as UTC whatever the
  // machine's time zone, and early afternoon on the second day falls in the same month in every
  // zone, so the suffix cannot shift.
  std::tm t{};
  t.tm_year = 95;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 13;
  t.tm_min = 4;
  t.tm_sec = 5;
  return timegm(&t);
}

// Compared byte for byte with the end of the report. The second line holds the program name, so
// the constant fits runs called "vortash" only. Each \xF1 is a single byte: the ] behind it is no
// hex digit and ends the escape.
constexpr const char* kStandardUsageLines =
    "usage:\n  vortash [-r ifil] [-w ofil] [-d ddir] [-l ldir] [-b fname] [-i$] [-a\xF1] [-s] [-t\xF1] hname\n"
    "  hname - hierarchical name of this BBS          (required)\n"
    "  ifil  - standard export file used for input    (default VORTASH.EXP)\n"
    "  ofil  - standard export file created as output (default VORTASH.IMP)\n"
    "  ddir  - directory location for DST files       (default SYS)\n"
    "  ldir  - directory location for LOG output      (default .)\n"
    "  fname - name the BBS forwards to VORTASH under  (default from forward.sys)\n"
    "  -i$   - force MID assignment {$|%|#|-=NULL}    (default $)\n"
    "  -a+   - send address correction notice (-=NOT) (default + send notice)\n"
    "  -s    - toggle save ifil at exit               (default delete ifil)\n"
    "  -t+   - log files are named *YY.MON (-=*.LOG)  (default + use *YY.MON)\n"
    "          [where YY = year mod 100 & MON = three letter month]\n";

// Splits at line feeds and drops them. A line feed at the very end opens no further line, while
// text without one still counts: "a\n\n" gives "a" and "", "a\nb" gives "a" and "b", and an empty
// text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

// The long banner: an empty line, eight lines indented by three spaces, the
// first naming the program and its release, and an empty line.
void expect_long_banner(const std::string& banner) {
  const std::vector<std::string> lines = split_lines(banner);
  // A fatal failure leaves this helper before lines are indexed that may not exist; the calling
  // test itself goes on.
  ASSERT_EQ(10u, lines.size()) << banner;
  EXPECT_EQ("", lines.front());
  EXPECT_EQ("", lines.back());
  for (std::size_t i = 1; i <= 8; ++i) {
    EXPECT_EQ("   ", lines[i].substr(0, 3)) << lines[i];
    // With the check above, this pins the indent to exactly three blanks. at() throws on a line of
    // only three characters, which fails the test instead of reading past the text.
    EXPECT_NE(' ', lines[i].at(3)) << lines[i];
  }
  EXPECT_NE(std::string::npos, lines[1].find("VORTASH"));
  EXPECT_NE(std::string::npos, lines[1].find("Release 2.20"));
}

// The short banner: the program and its title ending in the release, and a notice line.
void expect_short_banner(const std::string& banner) {
  const std::vector<std::string> lines = split_lines(banner);
  ASSERT_EQ(2u, lines.size()) << banner;
  EXPECT_EQ(0u, lines[0].find("VORTASH"));
  EXPECT_TRUE(lines[0].ends_with("Release 2.20")) << lines[0];
  EXPECT_FALSE(lines[1].empty());
  // split_lines drops the last line feed, so its presence has to be checked on the text itself.
  EXPECT_EQ('\n', banner.back());
}

// Holds what the start-up tests share: a fixed clock and a captured report stream. Both are set
// through free functions and outlive a test object, so TearDown has to give them back.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_clock([] { return january_1995(); });
    err_ = std::tmpfile();
    ASSERT_NE(nullptr, err_);
    set_report_stream(err_);
  }
  void TearDown() override {
    // The stream is detached first, so that nothing can be reported to a closed file.
    set_report_stream(nullptr);
    std::fclose(err_);
    set_clock({});
  }

  // Everything reported so far.
  std::string err() { return testing::stream_text(err_); }

  // Loads a standard-mode configuration from "vortash" and `options`.
  RunConfig load_standard(std::vector<std::string> options, const char* vtx = nullptr) {
    // The program name comes first, as in argv. "vortash" does not contain "fbb", so the run stays
    // in standard mode as long as vtx holds no f.
    options.insert(options.begin(), "vortash");
    RunConfig config;
    const Outcome outcome = load_run_config(options, vtx, config);
    // An ASSERT would return without a value, which a function that returns a RunConfig cannot do.
    // After a failure the caller therefore goes on with whatever config holds.
    EXPECT_TRUE(outcome.ok()) << err();
    return config;
  }

  std::FILE* err_ = nullptr;
};

// A fresh current directory for the INIT.SRV cases, left again afterwards.
class StartupInDirTest : public StartupTest {
 protected:
  void SetUp() override {
    // The base comes first, so that the report stream and the clock are ready before a step that
    // can fail.
    StartupTest::SetUp();
    old_dir_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "vortash-startup-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X, so it needs a writable buffer that ends in a
    // NUL; data() of a non-const string gives one.
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The directory is left before it is removed. Otherwise the process would stand in a deleted
    // directory, and current_path() in the next SetUp would fail.
    fs::current_path(old_dir_);
    fs::remove_all(dir_);
    StartupTest::TearDown();
  }

  // Writes INIT.SRV byte for byte.
  static void write_init_srv(const std::string& bytes) {
    // Binary mode and a write by size keep \r\n, \x1A and NUL bytes as a case gives them.
    std::FILE* f = std::fopen("INIT.SRV", "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  // An INIT.SRV of 14 counted lines in DOS form: hname, directory and ofil in
  // their places, other settings of the BBS in between.
  static std::string init_srv(const std::string& hname, const std::string& directory,
                              const std::string& ofil) {
    std::string text = "# BBS settings\r\n" + hname + "\r\n";
    for (int line = 2; line <= 4; ++line) text += "setting" + std::to_string(line) + "\r\n";
    text += directory + "\r\n";
    for (int line = 6; line <= 13; ++line) text += "setting" + std::to_string(line) + "\r\n";
    return text + ofil + "\r\n";
  }

  fs::path old_dir_;
  fs::path dir_;
};

TEST_F(StartupTest, StandardDefaults) {
  // The name goes in in lower case and comes out in upper case; the short name ends before its
  // first dot.
  const RunConfig config = load_standard({"n0xbbs.#nca.ca.usa.noam"});
  EXPECT_EQ("vortash", config.program_name);
  EXPECT_FALSE(config.server_mode);
  EXPECT_EQ("N0XBBS.#NCA.CA.USA.NOAM", config.hname);
  EXPECT_EQ("N0XBBS", config.short_hname);
  EXPECT_EQ("vortash.exp", config.ifil);
  EXPECT_EQ("vortash.imp", config.ofil);
  EXPECT_EQ("sys", config.ddir);
  EXPECT_EQ(".", config.ldir);
  EXPECT_EQ('$', config.mid_marker);
  EXPECT_TRUE(config.correction_notice);
  EXPECT_TRUE(config.delete_ifil);
  EXPECT_EQ("95.Jan", config.log_suffix);
  EXPECT_EQ("sys/Reply-To.log", config.reply_log_path);
  EXPECT_EQ("sys/KivorBID.nr", config.counter_path);
  EXPECT_EQ("sys/MYLIST.dst", config.list_file_path("MYLIST"));
  EXPECT_EQ("sys/MYLIST.sgn", config.signature_file_path("MYLIST"));
  EXPECT_EQ("./MYLIST95.Jan", config.list_log_path("MYLIST"));
  // Only the short banner is written in a standard run.
  expect_short_banner(err());
}

// One VTX value and the settings its letters lead to. All four are compared each time, so a letter
// that changes a neighbouring setting shows up too.
struct FlagCase {
  const char* vtx;
  char mid_marker;
  bool correction_notice;
  bool delete_ifil;
  const char* log_suffix;
};

TEST_F(StartupTest, VtxLetters) {
  // Letters count in either case and are read from left to right. A bare a or s flips its setting,
  // so a pair cancels out, while + or - after a or t sets it outright; a bare t leaves the default
  // as it is. An i takes the next character with it: in "i-s" the - chooses the blank marker and
  // the s then still turns deletion off, but in "is" the s is used up and deletion stays on.
  const FlagCase cases[] = {
      {"", '$', true, true, "95.Jan"},
      {"is", ' ', true, true, "95.Jan"},     // the s is the marker choice
      {"as", '$', false, false, "95.Jan"},   // a flips, s is a letter of its own
      {"a+s", '$', true, false, "95.Jan"},
      {"a-", '$', false, true, "95.Jan"},
      {"A-", '$', false, true, "95.Jan"},
      {"a", '$', false, true, "95.Jan"},     // a at the end flips
      {"aa", '$', true, true, "95.Jan"},
      {"i%", '%', true, true, "95.Jan"},
      {"I#", '#', true, true, "95.Jan"},
      {"i$", '$', true, true, "95.Jan"},
      {"i-s", ' ', true, false, "95.Jan"},
      {"ix", ' ', true, true, "95.Jan"},
      {"i", ' ', true, true, "95.Jan"},      // an i at the very end chooses the blank
      {"t-", '$', true, true, ".log"},
      {"T-t+", '$', true, true, "95.Jan"},
      {"ts", '$', true, false, "95.Jan"},    // t uses up only itself before another letter
      {"ss", '$', true, true, "95.Jan"},
      {"S", '$', true, false, "95.Jan"},
      {"dlrw-x", '$', true, true, "95.Jan"},  // value letters carry nothing in VTX
      {"\xF1\xE1-i\xA3", ' ', true, true, "95.Jan"},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.vtx);
    const RunConfig config = load_standard({"N0XBBS"}, c.vtx);
    // None of the values holds an f, the letter that would choose server mode.
    EXPECT_FALSE(config.server_mode);
    EXPECT_EQ(c.mid_marker, config.mid_marker);
    EXPECT_EQ(c.correction_notice, config.correction_notice);
    EXPECT_EQ(c.delete_ifil, config.delete_ifil);
    EXPECT_EQ(c.log_suffix, config.log_suffix);
    EXPECT_EQ("N0XBBS", config.hname);
  }
}

// The options stand without the program name, which load_standard puts in front. A vtx of nullptr
// stands for a variable that is not set.
struct OptionCase {
  std::vector<std::string> options;
  const char* vtx;
  std::string hname, ifil, ofil, ddir, ldir;
  char mid_marker;
  bool correction_notice;
  bool delete_ifil;
  const char* log_suffix;
};

TEST_F(StartupTest, OptionScan) {
  // Value letters in one group take the following arguments in the order of the letters: "-ld logs
  // lists" gives ldir "logs" and ddir "lists". In "-a+i#s" the a takes the +, the i takes the #,
  // and the s flips deletion. In the last case VTX "sa-t-i%" turns deletion off, and -s flips it
  // on again, -a+ and -t+ set their flags back, and the % stays because no option touches it. An
  // -f does not choose server mode as the f in VTX does.
  const OptionCase cases[] = {
      {{"-dl", "A", "B", "N0XBBS"}, nullptr,
       "N0XBBS", "vortash.exp", "vortash.imp", "A", "B", '$', true, true, "95.Jan"},
      // A value is taken unchanged even when it begins with '-'.
      {{"-d", "-s", "N0XBBS"}, nullptr,
       "N0XBBS", "vortash.exp", "vortash.imp", "-s", ".", '$', true, true, "95.Jan"},
      {{"-rw", "in.exp", "out.imp", "-ld", "logs", "lists", "n0xbbs"}, nullptr,
       "N0XBBS", "in.exp", "out.imp", "lists", "logs", '$', true, true, "95.Jan"},
      {{"-R", "X", "-W", "Y", "N0XBBS"}, nullptr,
       "N0XBBS", "X", "Y", "sys", ".", '$', true, true, "95.Jan"},
      {{"-i-", "N0XBBS"}, nullptr,
       "N0XBBS", "vortash.exp", "vortash.imp", "sys", ".", ' ', true, true, "95.Jan"},
      {{"-ix", "N0XBBS"}, nullptr,
       "N0XBBS", "vortash.exp", "vortash.imp", "sys", ".", ' ', true, true, "95.Jan"},
      {{"-si", "N0XBBS"}, nullptr,
       "N0XBBS", "vortash.exp", "vortash.imp", "sys", ".", ' ', true, false, "95.Jan"},
      {{"-i%", "N0XBBS"}, nullptr,
       "N0XBBS", "vortash.exp", "vortash.imp", "sys", ".", '%', true, true, "95.Jan"},
      {{"-a", "N0XBBS"}, nullptr,
       "N0XBBS", "vortash.exp", "vortash.imp", "sys", ".", '$', false, true, "95.Jan"},
      {{"-a", "-a", "N0XBBS"}, nullptr,
       "N0XBBS", "vortash.exp", "vortash.imp", "sys", ".", '$', true, true, "95.Jan"},
      {{"-a+i#s", "N0XBBS"}, nullptr,
       "N0XBBS", "vortash.exp", "vortash.imp", "sys", ".", '#', true, false, "95.Jan"},
      {{"-t", "N0XBBS"}, nullptr,
       "N0XBBS", "vortash.exp", "vortash.imp", "sys", ".", '$', true, true, "95.Jan"},
      {{"-t-", "N0XBBS"}, nullptr,
       "N0XBBS", "vortash.exp", "vortash.imp", "sys", ".", '$', true, true, ".log"},
      {{"-f", "-", "N0XBBS", "EXTRA"}, nullptr,
       "N0XBBS", "vortash.exp", "vortash.imp", "sys", ".", '$', true, true, "95.Jan"},
      // Options apply after VTX: they override its letters and flip what it left.
      {{"-s", "-a+", "-t+", "N0XBBS"}, "sa-t-i%",
       "N0XBBS", "vortash.exp", "vortash.imp", "sys", ".", '%', true, true, "95.Jan"},
  };
  for (const OptionCase& c : cases) {
    std::string trace;
    // The options are joined for the trace, since one of them alone would not tell the cases
    // apart.
    for (const std::string& option : c.options) trace += option + " ";
    SCOPED_TRACE(trace);
    const RunConfig config = load_standard(c.options, c.vtx);
    EXPECT_FALSE(config.server_mode);
    EXPECT_EQ(c.hname, config.hname);
    EXPECT_EQ(c.ifil, config.ifil);
    EXPECT_EQ(c.ofil, config.ofil);
    EXPECT_EQ(c.ddir, config.ddir);
    EXPECT_EQ(c.ldir, config.ldir);
    EXPECT_EQ(c.mid_marker, config.mid_marker);
    EXPECT_EQ(c.correction_notice, config.correction_notice);
    EXPECT_EQ(c.delete_ifil, config.delete_ifil);
    EXPECT_EQ(c.log_suffix, config.log_suffix);
  }
}

TEST_F(StartupTest, StandardPathsFollowTheDirectories) {
  // 300 characters show that a long directory comes through whole in the composed paths. As the
  // name has no slash at its end, one is put in.
  const std::string long_dir(300, 'd');
  const RunConfig config = load_standard({"-d", long_dir, "-l", "/var/log/bbs", "N0XBBS"});
  EXPECT_EQ(long_dir + "/Reply-To.log", config.reply_log_path);
  EXPECT_EQ(long_dir + "/KivorBID.nr", config.counter_path);
  EXPECT_EQ(long_dir + "/MYLIST.dst", config.list_file_path("MYLIST"));
  EXPECT_EQ("/var/log/bbs/MYLIST95.Jan", config.list_log_path("MYLIST"));
}

TEST_F(StartupTest, MissingHnameGivesTheStandardUsage) {
  // Each list runs out before an hname is found. The X after -r is the value of r, not an hname;
  // "-dl A" gives A to d and leaves l without a value, as "-sd" does with d.
  const std::vector<std::vector<std::string>> cases = {
      {"vortash"}, {"vortash", "-d"}, {"vortash", "-r", "X"}, {"vortash", "-dl", "A"},
      {"vortash", "-s", "-a"}, {"vortash", "-sd"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.back());
    // rewind writes out buffered text and goes back to the start, then ftruncate empties the file.
    // Both are needed: without the rewind the next report would land behind a gap of zero bytes.
    std::rewind(err_);
    ASSERT_EQ(0, ftruncate(fileno(err_), 0));
    RunConfig config;
    const Outcome outcome = load_run_config(args, nullptr, config);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(1, outcome.exit_status());
    const std::string text = err();
    const std::size_t usage = text.find("usage:\n");
    ASSERT_NE(std::string::npos, usage) << text;
    // The comparison runs to the end of the text, so nothing may follow the usage.
    EXPECT_EQ(kStandardUsageLines, text.substr(usage));
    // The short banner comes first, then the long banner.
    const std::size_t long_banner = text.find("\n\n");
    ASSERT_NE(std::string::npos, long_banner);
    // The first "\n\n" is the end of the notice line together with the empty line that opens the
    // long banner. Cutting after its first character leaves both parts with the line feeds they
    // are checked for.
    expect_short_banner(text.substr(0, long_banner + 1));
    expect_long_banner(text.substr(long_banner + 1, usage - long_banner - 1));
  }
}

// Nothing after hname is read: an option there would be lost without a
// word (-w sending the output elsewhere), so it ends the run; any other
// argument is named and passed over.
TEST_F(StartupTest, ArgumentsAfterHname) {
  // starts tells whether the run may begin. A refused run must end with status 1, while a warned
  // one goes on.
  struct Case {
    std::vector<std::string> args;
    bool starts;
    std::string text;  // after the short banner
  };
  const Case cases[] = {
      {{"N0XBBS", "-w", "import/vortash.imp"}, false, "Options must come before hname: -w\n\n"},
      // An option is refused wherever it stands after hname, before any warning.
      {{"N0XBBS", "EXTRA", "-s"}, false, "Options must come before hname: -s\n\n"},
      {{"N0XBBS", "-"}, false, "Options must come before hname: -\n\n"},
      {{"N0XBBS", "EXTRA", "import/vortash.imp"}, true,
       "WARNING: ignored argument after hname: EXTRA\n"
       "WARNING: ignored argument after hname: import/vortash.imp\n"},
      // A value that begins with "-" belongs to its option, before hname.
      {{"-d", "-w", "N0XBBS"}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::rewind(err_);
    ASSERT_EQ(0, ftruncate(fileno(err_), 0));
    // The cases are const, so the program name is put into a copy.
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "vortash");
    RunConfig config;
    const Outcome outcome = load_run_config(args, nullptr, config);
    EXPECT_EQ(c.starts, outcome.ok());
    if (!outcome.ok()) {
      EXPECT_EQ(1, outcome.exit_status());
    }
    const std::string text = err();
    // The inner find gives the first line feed and the outer one the second, so "a\nb\nc" is cut
    // at 4, before the c. If a line feed is missing, npos + 1 wraps to 0, and the banner check
    // then fails on an empty text.
    const std::size_t banner_end = text.find('\n', text.find('\n') + 1) + 1;
    expect_short_banner(text.substr(0, banner_end));
    EXPECT_EQ(c.text, text.substr(banner_end));
  }
}

TEST_F(StartupTest, EmptyArgumentListGivesTheUsage) {
  RunConfig config;
  const Outcome outcome = load_run_config({}, nullptr, config);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(1, outcome.exit_status());
  // The program name is empty here, so the two leading blanks and the blank before the options
  // stand together as three.
  EXPECT_NE(std::string::npos, err().find("usage:\n   [-r ifil]"));
}

TEST_F(StartupTest, ServerModeWithWrongArgumentCountGivesTheServerUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* vtx;
    const char* usage;
  };
  // Server mode takes exactly one argument, so two are as wrong as none, and "-s" counts as one of
  // them. The name in the usage is the bare program name, without directory or extension, in the
  // case it was given.
  const Case cases[] = {
      {{"vortash", "-s", "N0XBBS"}, "f", "usage:\n  vortash <inputFile>\n"},
      {{"vortash"}, "F", "usage:\n  vortash <inputFile>\n"},
      {{"C:\\FBB\\MYFBBSRV.EXE"}, nullptr, "usage:\n  MYFBBSRV <inputFile>\n"},
      {{"vortfbb", "a.exp", "b.exp"}, nullptr, "usage:\n  vortfbb <inputFile>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.usage);
    std::rewind(err_);
    ASSERT_EQ(0, ftruncate(fileno(err_), 0));
    RunConfig config;
    const Outcome outcome = load_run_config(c.args, c.vtx, config);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(1, outcome.exit_status());
    const std::string text = err();
    // Fatal, because the size subtracted below would wrap around if the text were shorter than the
    // usage.
    ASSERT_TRUE(text.ends_with(c.usage)) << text;
    // No short banner in server mode: the long banner opens the text.
    expect_long_banner(text.substr(0, text.size() - std::string(c.usage).size()));
  }
}

TEST_F(StartupTest, ServerModeByProgramName) {
  // "fbb" counts in either case and anywhere in the name part, as in MYFBBSRV. In a directory
  // (/opt/fbb/vortash) or in the extension (vortash.fbb) it does not count.
  const struct {
    const char* path;
    bool server_mode;
  } cases[] = {
      {"MYFBBSRV.EXE", true},   {"vortfbb.exe", true},   {"vortfbb", true},
      {"C:\\BBS\\XFbB", true},  {"/opt/fbb/vortash", false}, {"FB.EXE", false},
      {"fb", false},            {"fbb", true},           {"vortash.fbb", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::rewind(err_);
    ASSERT_EQ(0, ftruncate(fileno(err_), 0));
    RunConfig config;
    // Without further arguments both modes end with their usage text.
    const Outcome outcome = load_run_config({c.path}, nullptr, config);
    ASSERT_FALSE(outcome.ok());
    // Only the server usage ends in <inputFile>, so the text tells the mode although no start took
    // place.
    EXPECT_EQ(c.server_mode, err().ends_with(" <inputFile>\n"));
  }
}

TEST(ProgramNameTest, NamePartWithoutDirectoryAndExtension) {
  // A slash, a backslash and the colon of a drive all end the directory part. The extension is
  // looked for behind it only, so the dot in /bbs.d/vortash cuts nothing. Names are kept to eight
  // characters: LONGPROGRAMNAME becomes LONGPROG.
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"MYFBBSRV.EXE", "MYFBBSRV"},
      {"C:\\FBB\\vortfbb.exe", "vortfbb"},
      {"A:VORTASH.EXE", "VORTASH"},
      {"./build/vortash", "vortash"},
      {"/usr/local/bin/vortash", "vortash"},
      {"/bbs.d/vortash", "vortash"},
      {"C:\\BBS\\LONGPROGRAMNAME.EXE", "LONGPROG"},
      {"vortash", "vortash"},
      {"dir/", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.name, program_name_of(c.path)) << c.path;
}

TEST(ShortHnameTest, CutBeforeTheFirstDelimiterAfterTheCall) {
  // Delimiters at the start are kept, then the text runs to the next delimiter, with seven
  // characters at most. In ".#A.B" the . and # are kept, A follows, and the second dot ends the
  // name at ".#A". A name of delimiters alone, such as "--..##_", has no call to end and stays
  // whole.
  const struct {
    const char* hname;
    const char* short_hname;
  } cases[] = {
      {"N0CALL.#XX.USA.NA", "N0CALL"},
      {"WA1ABCD.#XX", "WA1ABCD"},
      {"N8CALL-2.X", "N8CALL"},
      {"#BBS", "#BBS"},
      {"N0XBBS", "N0XBBS"},
      {"ABCDEFGHIJ", "ABCDEFG"},
      {"ABCDEFG.X", "ABCDEFG"},
      {".#A.B", ".#A"},
      {"K1A BBS", "K1A"},
      {"K1,X", "K1"},
      {"K1_X", "K1"},
      {"K1\tX", "K1"},
      {"K1\nX", "K1"},
      {"--..##_", "--..##_"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.short_hname, derive_short_hname(c.hname)) << c.hname;
}

TEST_F(StartupInDirTest, ReadsHnameDirectoryAndOfilFromInitSrv) {
  write_init_srv(init_srv("n0xbbs.#nca.ca.usa.noam", "C:\\FBB\\SYSTEM\\", "C:\\FBB\\MAIL\\IN.IMP"));
  RunConfig config;
  const Outcome outcome = load_run_config({"MYFBBSRV.EXE", "C:\\FBB\\MAIL\\OUT.EXP"}, nullptr,
                                          config);
  ASSERT_TRUE(outcome.ok()) << err();
  EXPECT_TRUE(config.server_mode);
  EXPECT_EQ("MYFBBSRV", config.program_name);
  EXPECT_EQ("C:\\FBB\\MAIL\\OUT.EXP", config.ifil);
  EXPECT_EQ("C:\\FBB\\MAIL\\IN.IMP", config.ofil);
  EXPECT_EQ("N0XBBS.#NCA.CA.USA.NOAM", config.hname);
  EXPECT_EQ("N0XBBS", config.short_hname);
  // The one directory of INIT.SRV serves as both ddir and ldir; the paths differ by the folder put
  // behind it.
  EXPECT_EQ("C:\\FBB\\SYSTEM\\", config.ddir);
  EXPECT_EQ("C:\\FBB\\SYSTEM\\", config.ldir);
  // FWD and LOG are joined on without a separator, so the directory has to bring its own at its
  // end. Lists and signatures lie in FWD; logs, counter and Reply-To.log lie in LOG.
  EXPECT_EQ("C:\\FBB\\SYSTEM\\FWD/MYLIST.dst", config.list_file_path("MYLIST"));
  EXPECT_EQ("C:\\FBB\\SYSTEM\\FWD/MYLIST.sgn", config.signature_file_path("MYLIST"));
  EXPECT_EQ("C:\\FBB\\SYSTEM\\LOG/MYLIST95.Jan", config.list_log_path("MYLIST"));
  EXPECT_EQ("C:\\FBB\\SYSTEM\\LOG/KivorBID.nr", config.counter_path);
  EXPECT_EQ("C:\\FBB\\SYSTEM\\LOG/Reply-To.log", config.reply_log_path);
  EXPECT_EQ('$', config.mid_marker);
  EXPECT_TRUE(config.correction_notice);
  EXPECT_TRUE(config.delete_ifil);
  EXPECT_EQ("95.Jan", config.log_suffix);
  // Server mode prints no banner.
  EXPECT_EQ("", err());
}

TEST_F(StartupInDirTest, VtxChoosesServerModeAndItsFlags) {
  write_init_srv(init_srv("N0XBBS", "/bbs/", "/bbs/in.imp"));
  RunConfig config;
  // The VTX value reads as f for server mode, s to keep the input, a- for no notice, i% for the
  // marker and t- for the .log suffix.
  const Outcome outcome = load_run_config({"vortash", "-s"}, "fsa-i%t-", config);
  ASSERT_TRUE(outcome.ok()) << err();
  EXPECT_TRUE(config.server_mode);
  // The one argument is the input file, never an option.
  EXPECT_EQ("-s", config.ifil);
  // The s in VTX flips this once. Were the argument "-s" read as an option too, it would flip back
  // to true.
  EXPECT_FALSE(config.delete_ifil);
  EXPECT_FALSE(config.correction_notice);
  EXPECT_EQ('%', config.mid_marker);
  EXPECT_EQ(".log", config.log_suffix);
  EXPECT_EQ("/bbs/LOG/X.log", config.list_log_path("X"));
}

TEST_F(StartupInDirTest, InitSrvLineRules) {
  struct Case {
    const char* name;
    std::string content;
    std::string hname, directory, ofil;
  };
  const std::string lines_6_to_13 = "6\n7\n8\n9\n10\n11\n12\n13\n";
  const Case cases[] = {
      {"comments are not counted, a blank before # is",
       "#c\nH\n#c\n2\n3\n4\n #dir\n6\n7\n8\n9\n10\n#c\n11\n12\n13\nOFIL\n#c\nrest\n",
       "H", " #dir", "OFIL"},
      {"value ends at the first blank or tab after the text; leading blanks stay",
       "n0xbbs.#nca  the BBS\n2\n3\n4\n \t/bbs/dir/\tcomment\n6\n7\n8\n9\n10\n11\n12\n13\nout.imp x\n",
       "N0XBBS.#NCA", " \t/bbs/dir/", "out.imp"},
      {"a line of blanks is taken with its line end; an empty line counts",
       "   \n2\n3\n4\n\n6\n7\n8\n9\n10\n11\n12\n13\nlast",
       "   \n", "\n", "last"},
      {"a long line counts once per piece of 255",
       "H\n" + std::string(300, 'x') + "\n3\nDIR\n6\n7\n8\n9\n10\n11\n12\n13\nO\n",
       "H", "DIR", "O"},
      {"a long comment goes on in a counted piece",
       "#" + std::string(299, 'c') + "\nH\n2\n3\nDIR\n" + lines_6_to_13 + "O\n",
       std::string(45, 'C'), "DIR", "O"},
      {"values of 65 characters are whole",
       std::string(65, 'h') + "\n2\n3\n4\n" + std::string(65, 'd') + "\n" + lines_6_to_13 +
           std::string(65, 'o') + "\n",
       std::string(65, 'H'), std::string(65, 'd'), std::string(65, 'o')},
      {"bytes of 128 and above stay, a NUL ends the text",
       "h\xE4\xF1\n2\n3\n4\nd\xFF" + std::string(1, '\0') + "junk\n6\n7\n8\n9\n10\n11\n12\n13\no\n",
       "H\xE4\xF1", "d\xFF", "o"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_init_srv(c.content);
    std::string hname, directory, ofil;
    const Outcome outcome = read_init_srv("INIT.SRV", hname, directory, ofil);
    ASSERT_TRUE(outcome.ok()) << err();
    // The expected names are in upper case, as load_run_config delivers them. Bytes such as \xE4
    // must come through this step unchanged.
    upcase_in_place(hname);
    EXPECT_EQ(c.hname, hname);
    EXPECT_EQ(c.directory, directory);
    EXPECT_EQ(c.ofil, ofil);
  }
  EXPECT_EQ("", err());
}

TEST_F(StartupInDirTest, InitSrvFailures) {
  // One counted line short of ofil, so that a case adds only the end it needs. substr(2) drops
  // "H\n" and makes room for another hname.
  const std::string thirteen = "H\n2\n3\n4\nD\n6\n7\n8\n9\n10\n11\n12\n13\n";
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"empty file", ""},
      {"thirteen counted lines", thirteen + "#fourteenth is a comment\n"},
      {"a Ctrl-Z alone is no line", thirteen + "\x1A"},
      {"hname of 66 characters", std::string(66, 'h') + "\n" + thirteen.substr(2) + "O\n"},
      {"directory of 66 characters",
       "H\n2\n3\n4\n" + std::string(66, 'd') + "\n6\n7\n8\n9\n10\n11\n12\n13\nO\n"},
      {"ofil of 66 characters", thirteen + std::string(66, 'o')},
      {"no line ends", std::string(255 * 13 + 10, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::rewind(err_);
    ASSERT_EQ(0, ftruncate(fileno(err_), 0));
    write_init_srv(c.content);
    RunConfig config;
    // The name "vortfbb" chooses server mode, and the single argument satisfies its count, so
    // INIT.SRV is what the run fails on.
    const Outcome outcome = load_run_config({"vortfbb", "in.exp"}, nullptr, config);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(1, outcome.exit_status());
    EXPECT_EQ("Could not read hname, directory and ofil from INIT.SRV\n\n", err());
  }
}

TEST_F(StartupInDirTest, MissingInitSrvIsReported) {
  // Nor is there an fbb.conf to fall back to.
  setenv("FBBCONF", "missing.conf", 1);
  RunConfig config;
  const Outcome outcome = load_run_config({"vortfbb", "in.exp"}, nullptr, config);
  // Taken back before the checks, since a fatal one would leave the variable set for later tests.
  unsetenv("FBBCONF");
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(1, outcome.exit_status());
  EXPECT_EQ("Could not open INIT.SRV for reading\n\n", err());
}

// Any argument list, VTX value and INIT.SRV content gives a start or a stated
// failure; the sanitizer build catches any read past a text.
TEST_F(StartupInDirTest, ArbitraryInputNeverBreaksStartUp) {
  // The seed is fixed, so a failing round comes back with the same input on the next run.
  std::mt19937 rng(20);
  // Option letters, signs, markers, blanks and line ends, so that short random texts often form
  // real options and lines.
  const std::string alphabet = "-adilrstwfADFIT+$%# x.\n\t\r\x1A\xF1";
  auto random_text = [&](std::size_t max_size, bool any_byte) {
    // The length runs from 0 to max_size inclusive, so empty texts occur too.
    std::string text(rng() % (max_size + 1), '\0');
    for (char& c : text) {
      c = any_byte ? static_cast<char>(rng() % 256)
                   : alphabet[rng() % alphabet.size()];
    }
    return text;
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> args;
    // Every third round is sure to be in server mode; in the others the random name or an f in VTX
    // decides.
    args.push_back(round % 3 == 0 ? "vortfbb" : random_text(12, false));
    const std::size_t count = rng() % 6;
    for (std::size_t i = 0; i < count; ++i) args.push_back(random_text(6, false));
    const std::string vtx = random_text(8, round % 2 == 0);
    // Up to 4000 bytes leave room for fourteen counted lines, while texts of at most 200 tend to
    // run out earlier. The odd rounds use arbitrary bytes here and the even ones use them in VTX.
    write_init_srv(random_text(round % 4 == 0 ? 4000 : 200, round % 2 == 1));
    RunConfig config;
    // c_str() hands VTX over as a C string, so a random NUL byte ends it early.
    const Outcome outcome = load_run_config(args, vtx.c_str(), config);
    if (outcome.ok()) {
      EXPECT_LE(config.short_hname.size(), 7u);
      EXPECT_LE(config.program_name.size(), 8u);
      // The limit of 65 belongs to the values of INIT.SRV, so it is checked in server mode only. A
      // start there means that exactly one argument was given, so args[1] exists.
      if (config.server_mode) {
        EXPECT_LE(config.hname.size(), 65u);
        EXPECT_LE(config.ofil.size(), 65u);
        EXPECT_EQ(args[1], config.ifil);
      }
    } else {
      // The status 0 of --help and --version cannot occur: the alphabet of the arguments lacks
      // letters that both words need.
      EXPECT_EQ(1, outcome.exit_status());
    }
  }
}

TEST_F(StartupTest, NothingGoesToStandardOutput) {
  // Empties the buffer while it still belongs to the real standard output, so that earlier text
  // does not land in the captured file.
  std::fflush(stdout);
  std::FILE* captured = std::tmpfile();
  ASSERT_NE(nullptr, captured);
  const int saved = dup(fileno(stdout));
  ASSERT_GE(saved, 0);
  ASSERT_GE(dup2(fileno(captured), fileno(stdout)), 0);
  RunConfig config;
  const Outcome usage = load_run_config({"vortash"}, nullptr, config);
  const Outcome server_usage = load_run_config({"vortash"}, "f", config);
  const Outcome started = load_run_config({"vortash", "N0XBBS"}, nullptr, config);
  // Flushed before the descriptor is put back; otherwise output of the three runs could wait in
  // the buffer and escape the check.
  std::fflush(stdout);
  // Restored before the checks, because the test framework prints its failures to standard output.
  dup2(saved, fileno(stdout));
  close(saved);
  EXPECT_FALSE(usage.ok());
  EXPECT_FALSE(server_usage.ok());
  EXPECT_TRUE(started.ok());
  // The text would have come through the descriptor of stdout and not through captured, so the
  // size is taken by seeking to the end.
  std::fseek(captured, 0, SEEK_END);
  EXPECT_EQ(0, std::ftell(captured));
  std::fclose(captured);
  // Shows that the runs did write their texts, only to the report stream.
  EXPECT_FALSE(err().empty());
}

// --help or --version alone: the usage of the mode (VTX may choose it) or the
// release on standard output, nothing on the error stream, status 0. Among
// other arguments they are option letters as any other.
TEST_F(StartupTest, HelpAndVersionAloneGoToStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    const char* vtx;
    const char* output_end;  // "" for the --version text
  };
  const Case cases[] = {
      {{"vortash", "--help"}, nullptr, kStandardUsageLines},
      {{"vortash", "--help"}, "f", "usage:\n  vortash <inputFile>\n"},
      {{"vortfbb", "--help"}, nullptr, "usage:\n  vortfbb <inputFile>\n"},
      {{"vortash", "--version"}, nullptr, ""},
      {{"vortfbb", "--version"}, "as", ""},
  };
  std::FILE* out = std::tmpfile();
  ASSERT_NE(nullptr, out);
  // Output and reports go to separate streams here, which lets the test tell them apart.
  set_output_stream(out);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    RunConfig config;
    const Outcome outcome = load_run_config(c.args, c.vtx, config);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(0, outcome.exit_status());
    EXPECT_EQ("", err());
    const std::string text = testing::take_stream_text(out);
    // An empty output_end marks the --version cases. Their text names "vortash" even when the
    // program is called vortfbb.
    if (*c.output_end == '\0') {
      EXPECT_EQ("vortash 2.20\n", text);
    } else {
      ASSERT_TRUE(text.ends_with(c.output_end)) << text;
      expect_long_banner(text.substr(0, text.size() - std::string(c.output_end).size()));
    }
  }
  RunConfig config;
  // Read as letters, the l in "--help" takes N0XBBS as its value. No hname is left, so the run
  // ends with the usage on the error stream and status 1.
  EXPECT_EQ(1, load_run_config({"vortash", "--help", "N0XBBS"}, nullptr, config).exit_status());
  EXPECT_EQ("", testing::take_stream_text(out));
  EXPECT_NE(std::string::npos, err().find(kStandardUsageLines));
  set_output_stream(nullptr);
  std::fclose(out);
}

TEST_F(StartupInDirTest, OpenInput) {
  RunConfig config;
  config.ifil = "absent.exp";
  DosFile ifil;
  // The same DosFile is used again below, so a failed open must leave it fit for another one.
  const Outcome missing = open_input(config, ifil);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(1, missing.exit_status());
  EXPECT_EQ("Could not open absent.exp for reading\n\n", err());

  std::FILE* f = std::fopen("present.exp", "wb");
  ASSERT_NE(nullptr, f);
  std::fputs("SP X @ Y < Z $M\r\n", f);
  std::fclose(f);
  config.ifil = "present.exp";
  ASSERT_TRUE(open_input(config, ifil).ok());
  std::string line;
  ASSERT_TRUE(ifil.read_piece(line, 512));
  // The file holds \r\n, but the piece read ends in \n alone.
  EXPECT_EQ("SP X @ Y < Z $M\n", line);
}

}  // namespace
}  // namespace vortash
