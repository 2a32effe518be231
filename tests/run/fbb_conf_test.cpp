// fbb.conf of the BBS of the `fbb` package: how its lines are read, the
// BBS's defaults, the failures, and server-mode start-up falling back to it.
#include "run/fbb_conf.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>

#include "run/startup.h"
#include "testing/bbs_dir.h"

namespace vortash {
namespace {

// The argument stands for the value of FBBCONF, where null means unset. An empty string counts the
// same as unset, so both give the default path.
TEST(FbbConfPathTest, FbbconfWhenSetElseTheBbsConfigurationDirectory) {
  EXPECT_EQ("/home/bbs/fbb.conf", fbb_conf_path("/home/bbs/fbb.conf"));
  EXPECT_EQ("/etc/ax25/fbb/fbb.conf", fbb_conf_path(nullptr));
  EXPECT_EQ("/etc/ax25/fbb/fbb.conf", fbb_conf_path(""));
}

// Keeps FBBCONF out of the tests unless one sets it: the variable belongs to the whole process, so
// a value from the caller's shell or from an earlier test would change which file load_run_config
// falls back to.
class FbbConfTest : public testing::BbsDir {
 protected:
  void SetUp() override {
    BbsDir::SetUp();
    unsetenv("FBBCONF");
  }
  void TearDown() override {
    unsetenv("FBBCONF");
    BbsDir::TearDown();
  }
};

// The cases rewrite the same fbb.conf and read it into fresh strings, so a value in the result
// comes from that case's text or from a default, not from the case before.
TEST_F(FbbConfTest, LineRules) {
  struct Case {
    const char* name;
    std::string content;
    std::string hname, directory, ofil;
  };
  // A data value without a final slash gets one ("/var/bbs" becomes "/var/bbs/", "b" becomes
  // "b/"), while "/var/bbs/" stays as it is. The callsign keeps its case here ("n0xbbs");
  // upper-casing happens later, in load_run_config. The limit of 65 characters is applied to the
  // value as written: 65 times 'd' passes although the added slash makes the result 66 long.
  const Case cases[] = {
      {"the sample's layout",
       "# FBB Set-up file\nversion = FBB7.0.11\ncallsign = N0XBBS.#NCA.CA.USA.NOAM\nssid = 1\n"
       "data = /var/bbs\nimport = /var/bbs/mail/mail.in\n",
       "N0XBBS.#NCA.CA.USA.NOAM", "/var/bbs/", "/var/bbs/mail/mail.in"},
      {"keys in any case, blanks around both parts, no blank needed at the '='",
       "  CallSign=n0xbbs \t\nDATA\t=  /var/bbs/  \n Import =\t/in x.imp \n",
       "n0xbbs", "/var/bbs/", "/in x.imp"},
      {"comments and lines without '=' are passed over, a later line wins",
       "#callsign = X\ncallsign\ncallsign = FIRST\ncallsign = LAST\ncallsignx = OTHER\n"
       "data = a\ndata = b\n",
       "LAST", "b/", "/var/ax25/fbb/mail/mail.in"},
      {"the BBS's own defaults for data and import", "callsign = N0XBBS\n",
       "N0XBBS", "/var/ax25/fbb/", "/var/ax25/fbb/mail/mail.in"},
      {"DOS line ends, no last line end, values of 65 characters",
       "callsign = " + std::string(65, 'h') + "\r\ndata = " + std::string(65, 'd') +
           "\r\nimport = " + std::string(65, 'o'),
       std::string(65, 'h'), std::string(65, 'd') + "/", std::string(65, 'o')},
      {"a long line of another key is passed over whole",
       "sysmail = " + std::string(600, 'x') + " callsign = WRONG\ncallsign = N0XBBS\n",
       "N0XBBS", "/var/ax25/fbb/", "/var/ax25/fbb/mail/mail.in"},
      {"a NUL ends the text of its line",
       std::string("callsign = N0XBBS\0junk\n", 23) + "data = /bbs\n",
       "N0XBBS", "/bbs/", "/var/ax25/fbb/mail/mail.in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_raw("fbb.conf", c.content);
    std::string hname, directory, ofil;
    const std::optional<Outcome> outcome = read_fbb_conf("fbb.conf", hname, directory, ofil);
    // An empty optional means there was no file to read; a file that was read but found wanting
    // gives an Outcome that is not ok. The two must stay apart, because start-up reports them
    // differently.
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(outcome->ok()) << err();
    EXPECT_EQ(c.hname, hname);
    EXPECT_EQ(c.directory, directory);
    EXPECT_EQ(c.ofil, ofil);
  }
  EXPECT_EQ("", err());
}

// A missing or empty callsign is an error, since it has no default. Leaving out data or import is
// fine, but a data key with nothing after the '=' fails instead of taking the default.
TEST_F(FbbConfTest, Failures) {
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"empty file", ""},
      {"no callsign", "data = /bbs\nimport = /bbs/mail.in\n"},
      {"an empty callsign", "callsign =\n"},
      {"an empty data", "callsign = N0XBBS\ndata = \t\n"},
      {"a callsign of 66 characters", "callsign = " + std::string(66, 'h') + "\n"},
      {"a data of 66 characters", "callsign = X\ndata = " + std::string(66, 'd') + "\n"},
      {"an import of 66 characters", "callsign = X\nimport = " + std::string(66, 'o') + "\n"},
      {"an import longer than a line piece",
       "callsign = X\nimport = " + std::string(300, 'o') + "\n"},
  };
  // err() holds what has been reported since the test began, so the expected text grows by one
  // message per case: after the third case it is the same message three times.
  std::string expected_err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_raw("fbb.conf", c.content);
    // Marker values show that a failure leaves the outputs alone, even when part of the file was
    // good: with "callsign = X" and a data of 66 characters, hname is still "h" and not "X".
    std::string hname = "h", directory = "d", ofil = "o";
    const std::optional<Outcome> outcome = read_fbb_conf("fbb.conf", hname, directory, ofil);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(1, outcome->exit_status());
    expected_err += "Could not read hname, directory and ofil from fbb.conf\n\n";
    EXPECT_EQ(expected_err, err());
    EXPECT_EQ("h", hname);
    EXPECT_EQ("d", directory);
    EXPECT_EQ("o", ofil);
  }
}

TEST_F(FbbConfTest, MissingFileIsNoOutcome) {
  std::string hname, directory, ofil;
  EXPECT_FALSE(read_fbb_conf("missing.conf", hname, directory, ofil).has_value());
  // On Linux a directory can be opened for reading and fails only at the first read, so a
  // successful open alone does not prove that there is a file. A directory has to give the same
  // silent empty result as a missing path.
  std::filesystem::create_directory("dir.conf");
  EXPECT_FALSE(read_fbb_conf("dir.conf", hname, directory, ofil).has_value());
  EXPECT_EQ("", err());
}

// Start-up takes fbb.conf only when INIT.SRV cannot be opened.
TEST_F(FbbConfTest, ServerModeFallsBackToFbbConf) {
  write_raw("bbs.conf", "callsign = n0xbbs.#nca.ca.usa.noam\ndata = /var/bbs\nimport = /var/bbs/mail/mail.in\n");
  setenv("FBBCONF", "bbs.conf", 1);
  RunConfig config;
  // No INIT.SRV has been written yet, so this load takes bbs.conf. The callsign is upper-cased,
  // short_hname is its part before the first dot, and data serves as both ddir and ldir, from
  // which the list and counter paths are built.
  ASSERT_TRUE(load_run_config({"vortfbb", "/var/bbs/l_serv01.in"}, nullptr, config).ok()) << err();
  EXPECT_EQ("N0XBBS.#NCA.CA.USA.NOAM", config.hname);
  EXPECT_EQ("N0XBBS", config.short_hname);
  EXPECT_EQ("/var/bbs/", config.ddir);
  EXPECT_EQ("/var/bbs/", config.ldir);
  EXPECT_EQ("/var/bbs/mail/mail.in", config.ofil);
  EXPECT_EQ("/var/bbs/l_serv01.in", config.ifil);
  EXPECT_EQ("/var/bbs/FWD/MYLIST.dst", config.list_file_path("MYLIST"));
  EXPECT_EQ("/var/bbs/LOG/KivorBID.nr", config.counter_path);

  write_dos("INIT.SRV", "n1xbbs\n2\n3\n4\n/init/\n6\n7\n8\n9\n10\n11\n12\n13\n/init/in.imp\n");
  ASSERT_TRUE(load_run_config({"vortfbb", "in.exp"}, nullptr, config).ok()) << err();
  EXPECT_EQ("N1XBBS", config.hname);
  EXPECT_EQ("/init/", config.ddir);
  EXPECT_EQ("/init/in.imp", config.ofil);
  EXPECT_EQ("", err());
}

// The file opens but has no callsign. That ends start-up with an error naming the path taken from
// FBBCONF, not INIT.SRV.
TEST_F(FbbConfTest, FailureNamesTheFileThatWasRead) {
  write_raw("bbs.conf", "data = /var/bbs\n");
  setenv("FBBCONF", "bbs.conf", 1);
  RunConfig config;
  const Outcome outcome = load_run_config({"vortfbb", "in.exp"}, nullptr, config);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(1, outcome.exit_status());
  EXPECT_EQ("Could not read hname, directory and ofil from bbs.conf\n\n", err());
}

// With both files absent the message is about INIT.SRV alone; the failed fallback adds nothing to
// it.
TEST_F(FbbConfTest, NeitherFileGivesTheInitSrvFailure) {
  setenv("FBBCONF", "missing.conf", 1);
  RunConfig config;
  const Outcome outcome = load_run_config({"vortfbb", "in.exp"}, nullptr, config);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(1, outcome.exit_status());
  EXPECT_EQ("Could not open INIT.SRV for reading\n\n", err());
}

// The name the BBS forwards to the exploder under: the block of forward.sys
// whose connect line writes the export file. The BBS lower-cases that path,
// so the export lives in a folder whose path is in lower case.
class ForwardNameTest : public FbbConfTest {
 protected:
  void SetUp() override {
    FbbConfTest::SetUp();
    // Made absolute because a test below changes the working directory and must still reach this
    // file.
    conf_ = std::filesystem::current_path().string() + "/bbs.conf";
    bbs_ = "/tmp/vortash-fwd-" + std::to_string(getpid());
    std::filesystem::create_directories(bbs_ + "/conf");
    // The export file has to exist, if only empty: a path with no file behind it gives no name, as
    // NothingToReadGivesNoName checks.
    write_raw(bbs_ + "/vortash.exp", "");
    // The config key names the folder in which forward.sys is looked up.
    write_raw(conf_, "callsign = N0XBBS\nconfig = " + bbs_ + "/conf\n");
  }
  void TearDown() override {
    std::filesystem::remove_all(bbs_);
    FbbConfTest::TearDown();
  }
  std::string conf_, bbs_;
};

TEST_F(ForwardNameTest, TheBlockWhoseConnectLineWritesTheExportFile) {
  const std::string exp = bbs_ + "/vortash.exp";
  std::string upper = exp;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char can hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::string forward;
    const char* expected;
  };
  const Case cases[] = {
      {"a radio block, then the file block",
       "# forward.sys\nA N1XBBS\nP A\nC C N1XBBS 127.0.0.1 23\nB N1XBBS\n--------\nA VORTAS\nP @\nC " + exp +
           "\nB VORTAS\nT 1000\n--------\n",
       "VORTAS"},
      {"the path in upper case, as the BBS lower-cases it; blanks and DOS line ends",
       "  a  Vortas \r\n c\t" + upper + "  \r\n", "Vortas"},
      {"a block that writes another file", "A VORTAS\nC " + bbs_ + "/other.exp\n", ""},
      {"a commented connect line, and a connect line before any block",
       "C " + exp + "\nA VORTAS\n#C " + exp + "\n", ""},
      {"a connect line of two words is no file", "A VORTAS\nC " + exp + " X\n", ""},
      {"a connect line after the block's dashed line", "A VORTAS\n--------\nC " + exp + "\n", ""},
      {"an A line of two words ends the block before it", "A N1XBBS\nA VORTAS X\nC " + exp + "\n", ""},
  };
  for (const Case& c : cases) {
    write_raw(bbs_ + "/conf/forward.sys", c.forward);
    EXPECT_EQ(c.expected, fbb_forward_name(conf_, exp)) << c.name;
    EXPECT_EQ("", err()) << c.name;
  }
  // The export file as the run names it, by a relative path, is the same file.
  write_raw(bbs_ + "/conf/forward.sys", "A VORTAS\nC " + exp + "\n");
  // From inside bbs_ the bare name "vortash.exp" reaches the same file as the full path in
  // forward.sys, so comparing the two strings would not be enough.
  ASSERT_EQ(0, chdir(bbs_.c_str()));
  EXPECT_EQ("VORTAS", fbb_forward_name(conf_, "vortash.exp"));
}

TEST_F(ForwardNameTest, NothingToReadGivesNoName) {
  const std::string exp = bbs_ + "/vortash.exp";
  // Has to come before the write below, while the conf folder is still empty.
  EXPECT_EQ("", fbb_forward_name(conf_, exp)) << "no forward.sys";
  write_raw(bbs_ + "/conf/forward.sys", "A VORTAS\nC " + exp + "\n");
  EXPECT_EQ("", fbb_forward_name("missing.conf", exp)) << "no fbb.conf: the default folder has no such block";
  EXPECT_EQ("", fbb_forward_name(conf_, bbs_ + "/missing.exp")) << "no export file";
  EXPECT_EQ("", err());
}

// Start-up learns the name from the BBS's set-up, unless -b gives it.
TEST_F(ForwardNameTest, StartUpLearnsItOrTakesTheOption) {
  const std::string exp = bbs_ + "/vortash.exp";
  write_raw(bbs_ + "/conf/forward.sys", "A VORTAS\nC " + exp + "\n");
  setenv("FBBCONF", conf_.c_str(), 1);
  RunConfig config;
  ASSERT_TRUE(load_run_config({"vortash", "-r", exp, "N0XBBS"}, nullptr, config).ok()) << err();
  EXPECT_EQ("VORTAS", config.forward_name);
  // forward.sys still offers VORTAS for this export file, so getting EXPL shows that the option
  // wins.
  ASSERT_TRUE(load_run_config({"vortash", "-r", exp, "-b", "EXPL", "N0XBBS"}, nullptr, config).ok()) << err();
  EXPECT_EQ("EXPL", config.forward_name);
  // The same config is loaded again and still holds EXPL from the call before, so the empty result
  // also shows that a load clears an old name. Without -r the export file is not the one in the
  // VORTAS block.
  ASSERT_TRUE(load_run_config({"vortash", "N0XBBS"}, nullptr, config).ok()) << err();
  EXPECT_EQ("", config.forward_name) << "another export file";
}

}  // namespace
}  // namespace vortash
