// The start-up warnings about settings whose records the fbb BBS refuses.
#include "run/bbs_warnings.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/bbs_dir.h"

namespace vortash {
namespace {

// Pins the text that bbs_limit_warnings builds from the MID marker and the length of short_hname,
// and that a whole run prints it. The first test fills a RunConfig by hand and compares the
// returned string, which is empty when both settings pass. The second goes through run() in a
// BbsDir directory, so the option, the host name and the error stream take part too. The line for
// a blank marker is kept here because two cases expect it, once alone and once ahead of the length
// warning.
constexpr const char* kNoMid =
    "WARNING: the copies carry no MID: the fbb BBS makes one from the routing line and refuses "
    "every copy of a message but the first as a duplicate\n";

TEST(BbsWarningsTest, OneLinePerSettingTheBbsRefuses) {
  const struct {
    char marker;
    const char* short_hname;
    std::string warnings;
  } cases[] = {
      {'$', "N0XBBS", ""},
      {'$', "N0X", ""},
      {'%', "N0XBBS",
       "WARNING: the MID marker is %: the fbb BBS takes only $ and refuses every record marked %\n"},
      {'#', "N0XBBS",
       "WARNING: the MID marker is #: the fbb BBS takes only $ and refuses every record marked #\n"},
      {' ', "N0XBBS", kNoMid},
      {'$', "KA6XBBS",
       "WARNING: short_hname KA6XBBS has 7 characters, its MIDs 13: the fbb BBS takes at most 6 "
       "and 12, and refuses those records\n"},
      {' ', "KA6XBBS",
       std::string(kNoMid) +
           "WARNING: short_hname KA6XBBS has 7 characters, its MIDs 13: the fbb BBS takes at "
           "most 6 and 12, and refuses those records\n"},
  };
  // A new RunConfig for each case leaves every other field at its default, so the text can come
  // only from the marker and the name set here.
  for (const auto& c : cases) {
    RunConfig config;
    config.mid_marker = c.marker;
    config.short_hname = c.short_hname;
    EXPECT_EQ(c.warnings, bbs_limit_warnings(config)) << c.marker << " " << c.short_hname;
  }
}

class BbsWarningsRunTest : public testing::BbsDir {};

// A run of several messages and records still warns once, before anything else.
TEST_F(BbsWarningsRunTest, ARunWarnsOnceAtItsStart) {
  write_dos("sys/NET.dst", "N1CALL@N1BBS\nN2CALL@N2BBS\n");
  write_dos("vortash.exp",
            "SP NET @ KA6XBBS < N9CALL $1_N9\nOne\nR:950314/1400 1@N9BBS\n/EX\n"
            "SP NET @ KA6XBBS < N9CALL $2_N9\nTwo\nR:950314/1400 2@N9BBS\n/EX\n");
  EXPECT_EQ(0, run({"-i#", "-t-", "KA6XBBS.#NCA.CA.USA.NOAM"}));
  EXPECT_EQ(
      "WARNING: the MID marker is #: the fbb BBS takes only $ and refuses every record marked #\n"
      "WARNING: short_hname KA6XBBS has 7 characters, its MIDs 13: the fbb BBS takes at most 6 "
      "and 12, and refuses those records\n",
      err());
  // Without a counter file the first MID is R0002. Two recipients per message use up R0002 and
  // R0003, so R0004 is the first copy of the second message: the warnings did not stop the run,
  // and the marker # was still written.
  EXPECT_NE(std::string::npos, read_dos("vortash.imp").find("#R0004-KA6XBBS"));
}

}  // namespace
}  // namespace vortash
