/*
 * Runs the whole program on message files in a temporary directory and compares the outgoing
 * messages and the list files it leaves behind. Incoming messages stand in vortash.exp, lists and
 * the MID counter in sys, and the answers arrive in vortash.imp. The paths are relative, so the
 * fixture makes its directory the current one for the length of each test. One test follows four
 * requests through a successful run, the other stops a run at a list copy that cannot be created.
 */
#include <filesystem>
#include <string>

#include "list_service_fixture.h"
#include "run/run.h"

namespace vortash::testing {
namespace {

namespace fs = std::filesystem;

// Whole runs: the command words of a list message's subject reach the
// services, and a changed list is confirmed by the notice to the sender.
class ServicesRunTest : public ListServiceTest {
 protected:
  // The base SetUp comes first because it creates dir_, and with it the fixed clock and the report
  // stream that the run uses.
  void SetUp() override {
    ListServiceTest::SetUp();
    saved_dir_ = fs::current_path();
    fs::current_path(dir_);
    fs::create_directory("sys");
    // The run takes its MID counter from this file: 41 here makes the first MID of the run R002A,
    // since 42 is 2A in hex.
    write_bytes("sys/KivorBID.nr", "41");
  }
  // The working directory is left before the base TearDown deletes it; later tests would otherwise
  // start in a directory that no longer exists.
  void TearDown() override {
    fs::current_path(saved_dir_);
    ListServiceTest::TearDown();
  }

 private:
  fs::path saved_dir_;
};

// The four requests give five messages, numbered 002A to 002E: a notice for SUBSCRIBE, the
// listing, a notice for DELETE, then a reply and a forwarded request for the restricted ADD. The
// listing already shows the new entry, so each request must see the list as the one before it left
// it. The restricted ADD gets no notice on top of its reply.
TEST_F(ServicesRunTest, SubscribeListDeleteAndARestrictedAdd) {
  write_bytes("sys/LIST.dst", dos("N1CALL@N1XBBS\n"));
  write_bytes("sys/CLOSED.dst", dos("*RESTRICT\n"));
  write_bytes("vortash.exp", dos("SP LIST @ N0XBBS < N0CALL $BID1\n"
                                 "SUBSCRIBE\n"
                                 "Please add me.\n"
                                 "/EX\n"
                                 "SP LIST @ N0XBBS < N0CALL $BID2\n"
                                 "LIST\n"
                                 "/EX\n"
                                 "SP LIST @ N0XBBS < N0CALL $BID3\n"
                                 "DELETE\n"
                                 "/EX\n"
                                 "SP CLOSED @ N0XBBS < N0CALL $BID4\n"
                                 "ADD\n"
                                 "/EX\n"));

  ASSERT_EQ(0, run_vortash({"vortash", "N0XBBS"}));

  EXPECT_EQ(dos(dated("SP N0CALL @ N0XBBS < N0XBBS $R002A-N0XBBS\n"
                      "Re: SUBSCRIBE\n"
                      "To: N0CALL@N0XBBS\n"
                      "Date: <date>\n"
                      "Message-ID: <R002A-N0XBBS>\n"
                      "Sender: LIST@N0XBBS\n"
                      "Subject: Re: SUBSCRIBE\n"
                      "\n"
                      "The above message was processed this date\n"
                      "using VORTASH release 2.20 by TARNEL.\n"
                      "/EX\n"
                      "SP N0CALL @ N0XBBS < N0XBBS $R002B-N0XBBS\n"
                      "Re: SENDLIST LIST\n"
                      "To: N0CALL@N0XBBS\n"
                      "Date: <date>\n"
                      "Message-ID: <R002B-N0XBBS>\n"
                      "Sender: LIST@N0XBBS\n"
                      "Subject: Re: SENDLIST LIST\n"
                      "\n"
                      "========== START LIST ==========\n"
                      "N1CALL@N1XBBS\n"
                      "N0CALL@N0XBBS SUBSCRIBE <date>\n"
                      "========== END LIST ==========\n"
                      "VORTASH List Services Release 2.20 by TARNEL.\n"
                      "/EX\n"
                      "SP N0CALL @ N0XBBS < N0XBBS $R002C-N0XBBS\n"
                      "Re: DELETE\n"
                      "To: N0CALL@N0XBBS\n"
                      "Date: <date>\n"
                      "Message-ID: <R002C-N0XBBS>\n"
                      "Sender: LIST@N0XBBS\n"
                      "Subject: Re: DELETE\n"
                      "\n"
                      "The above message was processed this date\n"
                      "using VORTASH release 2.20 by TARNEL.\n"
                      "/EX\n"
                      "SP N0CALL @ N0XBBS < N0XBBS $R002D-N0XBBS\n"
                      "Re: SUBSCRIBE CLOSED\n"
                      "To: N0CALL@N0XBBS\n"
                      "Date: <date>\n"
                      "Message-ID: <R002D-N0XBBS>\n"
                      "Sender: CLOSED@N0XBBS\n"
                      "Subject: Re: SUBSCRIBE CLOSED\n"
                      "\n"
                      "CLOSED is a restricted subscription list.  Your\n"
                      "request has been forwarded to the SYSOP for action.\n"
                      "VORTASH List Services Release 2.20 by TARNEL.\n"
                      "/EX\n"
                      "SP SYSOP @ N0XBBS < N0CALL $R002E-N0XBBS\n"
                      "Re: SUBSCRIBE CLOSED\n"
                      "To: sysop@N0XBBS\n"
                      "Date: <date>\n"
                      "Message-ID: <R002E-N0XBBS>\n"
                      "From: N0CALL@N0XBBS\n"
                      "Subject: Re: SUBSCRIBE CLOSED\n"
                      "\n"
                      "/EX\n")),
            read_bytes("vortash.imp"));
  // The removed entry becomes a comment that keeps its own date and gains the date of removal; the
  // two are equal because the clock stands still.
  EXPECT_EQ(dos(dated("N1CALL@N1XBBS\n# (U) N0CALL@N0XBBS SUBSCRIBE <date> <date>\n")),
            read_bytes("sys/LIST.dst"));
  // The record keeps the word ADD as sent, although the reply and the forwarded request say
  // SUBSCRIBE.
  EXPECT_EQ(dos(dated("*RESTRICT\n# (R) N0CALL@N0XBBS ADD <date>\n")), read_bytes("sys/CLOSED.dst"));
  EXPECT_FALSE(fs::exists("sys/LIST.ds$"));
}

TEST_F(ServicesRunTest, CopyThatCannotBeCreatedEndsTheRunWithStatus1) {
  write_bytes("sys/LIST.dst", dos("N1CALL@N1XBBS\n"));
  // A directory at the copy's path blocks its creation even for root, whom file permissions would
  // not stop.
  fs::create_directory("sys/LIST.ds$");
  write_bytes("vortash.exp", dos("SP LIST @ N0XBBS < N0CALL $BID1\nSUBSCRIBE\n/EX\n"));

  EXPECT_EQ(1, run_vortash({"vortash", "N0XBBS"}));
  // A search instead of a comparison leaves room for other text that the run reports.
  EXPECT_NE(std::string::npos, reported().find("Could not open sys/LIST.ds$ for writing\n\n"));
  EXPECT_EQ(dos("N1CALL@N1XBBS\n"), read_bytes("sys/LIST.dst"));
  // No notice may confirm a subscription that was not stored. read_bytes also gives an empty
  // string when the file does not exist.
  EXPECT_EQ("", read_bytes("vortash.imp"));
}

}  // namespace
}  // namespace vortash::testing
