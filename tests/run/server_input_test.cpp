// The server-mode input file: the BBS's copy of one message, which the run
// removes however it ends (the BBS never does), unless VTX keeps it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/bbs_dir.h"

namespace vortash {
namespace {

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

TEST_F(ServerInputTest, RemovedHoweverTheRunEndsUnlessVtxKeepsIt) {
  const struct {
    const char* name;
    const char* vtx;
    bool init_srv;
    bool log_blocked;
    int status;
    bool kept;
  } cases[] = {
      {"completed", "f", true, false, 0, false},
      {"the list log cannot be opened", "f", true, true, 2, false},
      {"INIT.SRV is missing", "f", false, false, 1, false},
      {"completed, VTX s", "fs", true, false, 0, true},
      {"failed, VTX s", "fs", true, true, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_dos("l_serv01.in", "SP MYLIST < N2CALL\nNet tonight\nText\n/EX\n");
    if (!c.init_srv) std::filesystem::rename("INIT.SRV", "INIT.OFF");
    if (c.log_blocked) std::filesystem::create_directory("fbb/LOG/MYLIST95.Mar");
    setenv("VTX", c.vtx, 1);
    EXPECT_EQ(c.status, run({"l_serv01.in"})) << take_err();
    EXPECT_EQ(c.kept, exists("l_serv01.in"));
    if (!c.init_srv) std::filesystem::rename("INIT.OFF", "INIT.SRV");
    std::filesystem::remove("fbb/LOG/MYLIST95.Mar");
    // Each case stands for a message of its own: no progress of an earlier
    // one (which has the same bytes here) carries over.
    std::filesystem::remove("fbb/LOG/KivorBID.pos");
  }
  // A folder of the input's name is no copy of a message: the failed run
  // leaves it, empty as it is.
  setenv("VTX", "f", 1);
  std::filesystem::create_directory("l_serv02.in");
  EXPECT_NE(0, run({"l_serv02.in"}));
  EXPECT_TRUE(std::filesystem::is_directory("l_serv02.in"));
  // In standard mode a failed run keeps its export file for the next run.
  unsetenv("VTX");
  write_dos("vortash.exp", "SP MYLIST < N2CALL\nNet tonight\nText\n/EX\n");
  EXPECT_EQ(1, run({"-w", "vortash.exp", "N0XBBS"}));
  EXPECT_TRUE(exists("vortash.exp"));
}

}  // namespace
}  // namespace vortash
