// The server-mode input file: the BBS's copy of one message, which a
// completed run removes (the BBS never does) unless VTX keeps it, and a
// failed run keeps beside the logs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/bbs_dir.h"

namespace vortash {
namespace {

constexpr const char* kMessage = "SP MYLIST < N2CALL\nNet tonight\nText\n/EX\n";

class ServerInputTest : public testing::BbsDir {
 protected:
  void SetUp() override {
    BbsDir::SetUp();
    std::string init_srv = "N0XBBS.#NCA.CA.USA.NOAM\n";
    for (int line = 2; line <= 14; ++line) {
      init_srv += line == 5 ? "fbb/\n" : line == 14 ? "fbb/mail.in\n" : "x\n";
    }
    write_dos("INIT.SRV", init_srv);
    std::filesystem::create_directories("fbb/FWD");
    std::filesystem::create_directories("fbb/LOG");
    write_dos("fbb/FWD/MYLIST.dst", "N1CALL\n");
  }
  void TearDown() override {
    unsetenv("VTX");
    BbsDir::TearDown();
  }
};

TEST_F(ServerInputTest, RemovedAfterACompletedRunUnlessVtxKeepsIt) {
  for (const char* vtx : {"f", "fs"}) {
    SCOPED_TRACE(vtx);
    write_dos("l_serv01.in", kMessage);
    setenv("VTX", vtx, 1);
    EXPECT_EQ(0, run({"l_serv01.in"})) << take_err();
    EXPECT_EQ(std::string(vtx) == "fs", exists("l_serv01.in"));
    std::filesystem::remove("fbb/LOG/KivorBID.pos");
  }
  EXPECT_FALSE(exists("fbb/LOG/Failed.log"));
}

// The BBS deletes the message of a failed server run and keeps nothing of
// what the run said, so the run keeps the BBS's copy beside the logs, with
// its reason in Failed.log, and never deletes it.
TEST_F(ServerInputTest, AFailedRunKeepsTheMessageBesideTheLogsWithItsReason) {
  const std::string kept = "fbb/LOG/Failed-950314-150200-l_serv01.in";
  const std::string reason = "Could not open fbb/LOG/MYLIST95.Mar to append\n\n";
  std::filesystem::create_directory("fbb/LOG/MYLIST95.Mar");
  setenv("VTX", "f", 1);
  for (const std::string& where : {kept, kept + ".2"}) {
    SCOPED_TRACE(where);
    write_dos("l_serv01.in", kMessage);
    EXPECT_EQ(2, run({"l_serv01.in"}));
    EXPECT_EQ(reason + "The message is kept as " + where + "\n", take_err());
    EXPECT_FALSE(exists("l_serv01.in"));
    EXPECT_EQ(kMessage, read_dos(where));
    std::filesystem::remove("fbb/LOG/KivorBID.pos");
  }
  const std::string entry = "# Tue, 14 Mar 95 15:02:00 GMT l_serv01.in ended with status 2; the message is kept as ";
  EXPECT_EQ(entry + kept + "\n" + reason + entry + kept + ".2\n" + reason, read_dos("fbb/LOG/Failed.log"));

  // With VTX s the copy stays where the BBS put it, and the entry says so.
  std::filesystem::remove("fbb/LOG/Failed.log");
  setenv("VTX", "fs", 1);
  write_dos("l_serv01.in", kMessage);
  EXPECT_EQ(2, run({"l_serv01.in"}));
  EXPECT_EQ(reason + "The message is kept as l_serv01.in\n", take_err());
  EXPECT_EQ(kMessage, read_dos("l_serv01.in"));
  EXPECT_EQ("# Tue, 14 Mar 95 15:02:00 GMT l_serv01.in ended with status 2; the message is kept as l_serv01.in\n" +
                reason,
            read_dos("fbb/LOG/Failed.log"));
}

// Where the copy cannot be moved into LOG/ (no settings to find it, or no
// LOG/ folder), it stays where the BBS put it.
TEST_F(ServerInputTest, AFailedRunWithoutALogFolderLeavesTheMessageInPlace) {
  setenv("VTX", "f", 1);
  std::filesystem::rename("INIT.SRV", "INIT.OFF");
  write_dos("l_serv01.in", kMessage);
  EXPECT_EQ(1, run({"l_serv01.in"}));
  EXPECT_NE(std::string::npos, take_err().find("The message is kept as l_serv01.in\n"));
  EXPECT_EQ(kMessage, read_dos("l_serv01.in"));
  std::filesystem::rename("INIT.OFF", "INIT.SRV");

  std::filesystem::remove_all("fbb/LOG");
  EXPECT_EQ(1, run({"l_serv01.in"}));
  const std::string err = take_err();
  EXPECT_NE(std::string::npos,
            err.find("The message is kept as l_serv01.in\nCould not open fbb/LOG/Failed.log to append\n\n"))
      << err;
  EXPECT_EQ(kMessage, read_dos("l_serv01.in"));
}

// A folder of the input's name is no copy of a message: the failed run
// leaves it where it stands, empty as it is, and keeps nothing.
TEST_F(ServerInputTest, AFolderOfTheInputsNameStays) {
  setenv("VTX", "f", 1);
  std::filesystem::create_directory("l_serv02.in");
  EXPECT_NE(0, run({"l_serv02.in"}));
  EXPECT_TRUE(std::filesystem::is_directory("l_serv02.in"));
  EXPECT_FALSE(exists("fbb/LOG/Failed.log"));
}

// In standard mode a failed run keeps its export file for the next run.
TEST_F(ServerInputTest, AStandardRunThatFailsKeepsItsExportFileInPlace) {
  write_dos("vortash.exp", kMessage);
  EXPECT_EQ(1, run({"-w", "vortash.exp", "N0XBBS"}));
  EXPECT_TRUE(exists("vortash.exp"));
  EXPECT_FALSE(exists("fbb/LOG/Failed.log"));
}

}  // namespace
}  // namespace vortash
