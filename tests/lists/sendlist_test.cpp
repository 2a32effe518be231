/*
 * Checks the reply to a list request against the bytes that reach ofil. A test stores a list with
 * make_list, which also opens the outbox, gathers the fixture's fields into a request and calls
 * service_sendlist; the answer read back from disk is either the listing between its start and end
 * lines or a denial. The fixed clock and a MID counter starting at 41 make whole replies
 * comparable. Tests that loop over cases close both files and remove ofil before the next round.
 */
#include <string>

#include "list_service_fixture.h"

namespace vortash::testing {
namespace {

class SendlistTest : public ListServiceTest {};

// The counter goes from 41 to 42 and the MID holds it as four hex digits: 42 is 002A, hence
// R002A-N0XBBS. The expected text is written with LF and passed through dos because ofil has CR
// LF.
TEST_F(SendlistTest, ListsTheWholeFileBetweenStartAndEnd) {
  // Options, comments and a line longer than 255 characters are listed as they stand.
  const std::string long_line = "N3CALL@N3XBBS " + std::string(300, 'x') + "\n";
  // The long line has 314 characters before its line end, so a listing copied in pieces of 255
  // must not put a line end between the pieces.
  const std::string list = "# Weekly net\n*RESTRICT\nN1CALL@N1XBBS\n" + long_line + "P/N2CALL\n";
  make_list(list);
  mids_.mid_text = "R0007-OTHER";  // a pending MID is replaced, never reused
  subject_text_ = "LIST PLEASE";

  ServiceRequest req = request();
  ASSERT_TRUE(service_sendlist(req).ok());

  EXPECT_EQ(dos(dated("SP N0CALL @ N9XBBS < N0XBBS $R002A-N0XBBS\n"
                      "Re: SENDLIST LIST\n"
                      "To: N0CALL@N9XBBS\n"
                      "Date: <date>\n"
                      "Message-ID: <R002A-N0XBBS>\n"
                      "Sender: LIST@N0XBBS\n"
                      "Subject: Re: SENDLIST LIST\n"
                      "\n"
                      "========== START LIST ==========\n" +
                      list +
                      "========== END LIST ==========\n"
                      "VORTASH List Services Release 2.20 by TARNEL.\n"
                      "/EX\n")),
            ofil_bytes());
  EXPECT_EQ(42, mids_.mid_counter);
  EXPECT_EQ("", mids_.mid_text);
  // Listing only reads, so the list stays open here, whereas a service that rewrites the list
  // closes it.
  EXPECT_TRUE(list_.is_open());
  EXPECT_EQ(dos(list), list_bytes());
  EXPECT_EQ("", reported());
}

// The sender is an entry of this list and stands before the option: neither membership nor
// position opens the listing. The denial takes a MID just as a full reply does.
TEST_F(SendlistTest, NolistListRefusesEverySender) {
  make_list("N0CALL@N9XBBS\n*NOLIST\n");
  ServiceRequest req = request();
  ASSERT_TRUE(service_sendlist(req).ok());

  EXPECT_EQ(dos(dated("SP N0CALL @ N9XBBS < N0XBBS $R002A-N0XBBS\n"
                      "Re: SENDLIST LIST\n"
                      "To: N0CALL@N9XBBS\n"
                      "Date: <date>\n"
                      "Message-ID: <R002A-N0XBBS>\n"
                      "Sender: LIST@N0XBBS\n"
                      "Subject: Re: SENDLIST LIST\n"
                      "\n"
                      "LIST access denied.\n"
                      "VORTASH List Services Release 2.20 by TARNEL.\n"
                      "/EX\n")),
            ofil_bytes());
  EXPECT_EQ(42, mids_.mid_counter);
}

TEST_F(SendlistTest, NolistMustBeginALine) {
  struct Case {
    const char* label;
    std::string list;
    bool refused;
  };
  // In the last case 2 + 253 characters put *NOLIST at offset 255, where a second piece of a
  // 255-character read would begin; it must not pass for a new line there.
  const Case cases[] = {
      {"before the entries", "*NOLIST\nN1CALL\n", true},
      {"lower case", "N1CALL\n*nolist\n", true},
      {"followed by letters", "*NOLISTED\n", true},
      {"last line without line end", "N1CALL\n*NOLIST", true},
      {"blanks before it", "  *NOLIST\n", false},
      {"only *NOLIS", "*NOLIS\n", false},
      // The rest of a long line is part of that line, not a line of its own.
      {"inside a long line", "# " + std::string(253, 'x') + "*NOLIST\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    make_list(c.list);
    ServiceRequest req = request();
    ASSERT_TRUE(service_sendlist(req).ok());
    const std::string reply = ofil_bytes();
    EXPECT_EQ(c.refused, reply.find("\r\nLIST access denied.\r\n") != std::string::npos);
    // The listing has to be absent from a refusal, not merely preceded by the denial.
    EXPECT_EQ(!c.refused, reply.find("\r\n" + dos(c.list) + "========== END LIST") != std::string::npos);
    list_.close();
    static_cast<void>(outbox_.close());
    // With the file gone, the next round's searches can find only that round's reply.
    std::filesystem::remove(config_.ofil);
  }
}

TEST_F(SendlistTest, NamesTheListByItsFirstEightCharactersAndMarksTheMid) {
  struct Case {
    const char* list_name;
    char mid_marker;
    std::string head;
  };
  // LONGLISTNAME is cut to LONGLIST in the title and the sender line. A blank marker gives $,
  // while % and # are used as they stand.
  const Case cases[] = {
      {"LONGLISTNAME", '$',
       "SP N0CALL @ N9XBBS < N0XBBS $R002A-N0XBBS\nRe: SENDLIST LONGLIST\n"},
      {"LIST", ' ', "SP N0CALL @ N9XBBS < N0XBBS $R002A-N0XBBS\nRe: SENDLIST LIST\n"},
      {"LIST", '%', "SP N0CALL @ N9XBBS < N0XBBS %R002A-N0XBBS\nRe: SENDLIST LIST\n"},
      {"LIST", '#', "SP N0CALL @ N9XBBS < N0XBBS #R002A-N0XBBS\nRe: SENDLIST LIST\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list_name + std::string(" ") + c.mid_marker);
    config_.mid_marker = c.mid_marker;
    // Each round takes one MID; without the reset the second head would carry R002B.
    mids_.mid_counter = 41;
    make_list("N1CALL\n", c.list_name);
    ServiceRequest req = request();
    ASSERT_TRUE(service_sendlist(req).ok());
    EXPECT_EQ(dos(c.head), ofil_bytes().substr(0, dos(c.head).size()));
    const std::string name = std::string(c.list_name).substr(0, 8);
    EXPECT_NE(std::string::npos, ofil_bytes().find("\r\nSender: " + name + "@N0XBBS\r\n"));
    list_.close();
    static_cast<void>(outbox_.close());
    std::filesystem::remove(config_.ofil);
  }
}

TEST_F(SendlistTest, EmptyListGivesStartRightBeforeEnd) {
  make_list("");
  ServiceRequest req = request();
  ASSERT_TRUE(service_sendlist(req).ok());
  EXPECT_NE(std::string::npos,
            ofil_bytes().find(dos("\n\n========== START LIST ==========\n========== END LIST ==========\n"
                                  "VORTASH List Services Release 2.20 by TARNEL.\n/EX\n")));
}

TEST_F(SendlistTest, EndLineStandsOnItsOwnAfterAnOpenLastLine) {
  make_list("N1CALL\nN2CALL");
  ServiceRequest req = request();
  ASSERT_TRUE(service_sendlist(req).ok());
  EXPECT_NE(std::string::npos,
            ofil_bytes().find(dos("========== START LIST ==========\nN1CALL\nN2CALL\n"
                                  "========== END LIST ==========\n")))
      << ofil_bytes();
}

TEST_F(SendlistTest, OutputThatCannotBeWrittenEndsTheRun) {
  // /dev/full can be opened but refuses data, so make_list succeeds and the failure shows only
  // when the reply is put on disk. The path must be set first, since make_list opens ofil.
  config_.ofil = "/dev/full";
  make_list("N1CALL\n");
  ServiceRequest req = request();
  const Outcome outcome = service_sendlist(req);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(1, outcome.exit_status());
  EXPECT_EQ("Could not write /dev/full\n\n", reported());
}

}  // namespace
}  // namespace vortash::testing
