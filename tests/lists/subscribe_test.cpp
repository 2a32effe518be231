/*
 * Runs service_subscribe on small list files and compares the list, ofil and the MID counter with
 * exact expected values. make_list writes the list with CR LF line ends and opens both the list
 * and ofil, and request() hands these to the service together with the sender and subject. A new
 * list stands in a copy file until apply() renames it, so list_bytes() shows the result only after
 * that call. result.done comes back true for open lists, and false for restricted lists and for
 * calls that are refused.
 */
#include <filesystem>
#include <string>

#include "list_service_fixture.h"

namespace vortash::testing {
namespace {

class SubscribeTest : public ListServiceTest {};

struct OpenListCase {
  const char* label;
  std::string before;
  std::string after;  // "<date>" stands for the date text
  // The subject shows up only in an entry added at the end, as in "N0CALL@N9XBBS ADD" and the
  // date; an entry changed in place is followed by the bare address.
  std::string subject = "SUBSCRIBE";
};

// Every SUBSCRIBE to an open list rewrites the list, writes nothing to ofil,
// takes no MID, closes the list stream and returns 1.
TEST_F(SubscribeTest, OpenListIsRewritten) {
  // Two plus 253 characters make 255, so text appended to this comment starts at character 256.
  // The last two rows put an entry and *RESTRICT there: if lines were taken in pieces of 255, that
  // rest would look like a line of its own.
  const std::string long_comment = "# " + std::string(253, 'x');  // 255 characters
  // An entry is the sender's when the call matches in any case, after an optional one-character
  // type prefix. At the home BBS it stays as it is; elsewhere the old line is kept behind "# (C)"
  // with the date, and the plain address follows. "P/n0call@OLDBBS" thus becomes "# (C)
  // P/n0call@OLDBBS" with the date, then "N0CALL@N9XBBS". In both cases nothing is added at the
  // end.
  const OpenListCase cases[] = {
      {"new entry carries the subject text and date",
       "# Weekly net\n*CONFIRM\nN1CALL@N1XBBS\n",
       "# Weekly net\n*CONFIRM\nN1CALL@N1XBBS\nN0CALL@N9XBBS ADD <date>\n", "ADD"},
      {"the sender's name stays behind the command word", "N1CALL\n",
       "N1CALL\nN0CALL@N9XBBS SUBSCRIBE Joe Bloggs <date>\n", "SUBSCRIBE Joe Bloggs"},
      {"empty list", "", "N0CALL@N9XBBS SUBSCRIBE <date>\n"},
      {"entry at another BBS is changed where it stands",
       "N1CALL@N1XBBS\nN0CALL@N9X joined 1994\nN2CALL\n",
       "N1CALL@N1XBBS\n# (C) N0CALL@N9X joined 1994 <date>\nN0CALL@N9XBBS\nN2CALL\n"},
      {"entry at the home BBS passes, any case", "n0call@n9xbbs.#ab.cd\nN1CALL\n",
       "n0call@n9xbbs.#ab.cd\nN1CALL\n"},
      {"typed entry elsewhere loses its prefix", "P/n0call@OLDBBS\n",
       "# (C) P/n0call@OLDBBS <date>\nN0CALL@N9XBBS\n"},
      {"entry without @ never passes", "N0CALL\n", "# (C) N0CALL <date>\nN0CALL@N9XBBS\n"},
      {"two entries elsewhere give the changed entry twice", "N0CALL@A\nN1CALL\nN0CALL@B\n",
       "# (C) N0CALL@A <date>\nN0CALL@N9XBBS\nN1CALL\n# (C) N0CALL@B <date>\nN0CALL@N9XBBS\n"},
      {"a call that goes on is another member's", "N0CALLX@OLD\nB/N0CALLX@OLD\n",
       "N0CALLX@OLD\nB/N0CALLX@OLD\nN0CALL@N9XBBS SUBSCRIBE <date>\n"},
      {"an SSID ends the call", "N0CALL-2@OLD\n", "# (C) N0CALL-2@OLD <date>\nN0CALL@N9XBBS\n"},
      {"a two-character prefix is no type prefix", "PX/N0CALL@OLD\n",
       "PX/N0CALL@OLD\nN0CALL@N9XBBS SUBSCRIBE <date>\n"},
      {"comments and removal records are not entries", "# N0CALL@OLD\n# (U) N0CALL@N9XBBS x\n",
       "# N0CALL@OLD\n# (U) N0CALL@N9XBBS x\nN0CALL@N9XBBS SUBSCRIBE <date>\n"},
      {"a comment is never the sender's entry, prefix or not", "#/N0CALL@N9XBBS old member\n",
       "#/N0CALL@N9XBBS old member\nN0CALL@N9XBBS SUBSCRIBE <date>\n"},
      {"last line without line end is ended first", "N1CALL@N1XBBS",
       "N1CALL@N1XBBS\nN0CALL@N9XBBS SUBSCRIBE <date>\n"},
      {"last line without line end that is the sender's", "N1CALL\nN0CALL@OLD",
       "N1CALL\n# (C) N0CALL@OLD <date>\nN0CALL@N9XBBS\n"},
      {"a long entry is recorded whole", "N0CALL@OLD " + std::string(400, 'y') + "\n",
       "# (C) N0CALL@OLD " + std::string(400, 'y') + " <date>\nN0CALL@N9XBBS\n"},
      {"the rest of a long line is no entry", long_comment + "N0CALL@OLD\n",
       long_comment + "N0CALL@OLD\nN0CALL@N9XBBS SUBSCRIBE <date>\n"},
      {"the rest of a long line is no option", long_comment + "*RESTRICT\n",
       long_comment + "*RESTRICT\nN0CALL@N9XBBS SUBSCRIBE <date>\n"},
  };
  for (const OpenListCase& c : cases) {
    SCOPED_TRACE(c.label);
    subject_text_ = c.subject;
    mids_.mid_counter = 41;
    make_list(c.before);
    ServiceRequest req = request();
    ListChange result;
    ASSERT_TRUE(service_subscribe(req, result).ok());
    apply(result);
    EXPECT_TRUE(result.done);
    EXPECT_EQ(dos(dated(c.after)), list_bytes());
    EXPECT_FALSE(list_.is_open());
    EXPECT_FALSE(std::filesystem::exists(copy_path()));
    EXPECT_EQ("", ofil_bytes());
    EXPECT_EQ(41, mids_.mid_counter);
    static_cast<void>(outbox_.close());
  }
  EXPECT_EQ("", reported());
}

TEST_F(SubscribeTest, RestrictedListForwardsTheRequestToTheSysop) {
  subject_text_ = "ADD";  // the reply names the long command word
  make_list("*RESTRICT\nN1CALL@N1XBBS\n");
  ServiceRequest req = request();
  ListChange result;
  ASSERT_TRUE(service_subscribe(req, result).ok());
  apply(result);

  EXPECT_FALSE(result.done);
  // The answer to the sender comes first, the request to the sysop second. ADD appears as
  // SUBSCRIBE in both, while the record in the list keeps the word as it was sent.
  EXPECT_EQ(dos(dated("SP N0CALL @ N9XBBS < N0XBBS $R002A-N0XBBS\n"
                      "Re: SUBSCRIBE LIST\n"
                      "To: N0CALL@N9XBBS\n"
                      "Date: <date>\n"
                      "Message-ID: <R002A-N0XBBS>\n"
                      "Sender: LIST@N0XBBS\n"
                      "Subject: Re: SUBSCRIBE LIST\n"
                      "\n"
                      "LIST is a restricted subscription list.  Your\n"
                      "request has been forwarded to the SYSOP for action.\n"
                      "VORTASH List Services Release 2.20 by TARNEL.\n"
                      "/EX\n"
                      "SP SYSOP @ N0XBBS < N0CALL $R002B-N0XBBS\n"
                      "Re: SUBSCRIBE LIST\n"
                      "To: sysop@N0XBBS\n"
                      "Date: <date>\n"
                      "Message-ID: <R002B-N0XBBS>\n"
                      "From: N0CALL@N9XBBS\n"
                      "Subject: Re: SUBSCRIBE LIST\n"
                      "\n"
                      "/EX\n")),
            ofil_bytes());
  // Two records take two MIDs: 42 is hex 2A and 43 is hex 2B, hence R002A and R002B.
  EXPECT_EQ(43, mids_.mid_counter);
  EXPECT_EQ("", mids_.mid_text);
  // The request record is written through the list copy file, which then
  // replaces the list, as every change to a list is; the service closed the list.
  EXPECT_FALSE(list_.is_open());
  EXPECT_EQ(dos(dated("*RESTRICT\nN1CALL@N1XBBS\n# (R) N0CALL@N9XBBS ADD <date>\n")), list_bytes());
  EXPECT_FALSE(std::filesystem::exists(copy_path()));
}

TEST_F(SubscribeTest, EveryRequestToARestrictedListIsRecorded) {
  struct Case {
    const char* label;
    std::string before;
  };
  // *RESTRICT is found in any case, behind entries and as the start of a longer word. Neither
  // membership nor an earlier request holds back a new record.
  const Case cases[] = {
      {"lower case, after the entries", "N1CALL\n*restrict\n"},
      {"followed by letters", "*RESTRICTED\n"},
      {"from a member", "*RESTRICT\nN0CALL@N9XBBS\n"},
      {"an earlier request", "*RESTRICT\n# (R) N0CALL@N9XBBS SUBSCRIBE x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    make_list(c.before);
    ServiceRequest req = request();
    ListChange result;
    ASSERT_TRUE(service_subscribe(req, result).ok());
    apply(result);
    EXPECT_FALSE(result.done);
    ASSERT_TRUE(list_.close());
    EXPECT_EQ(dos(c.before + dated("# (R) N0CALL@N9XBBS SUBSCRIBE <date>\n")), list_bytes());
    static_cast<void>(outbox_.close());
  }
}

// A Ctrl-Z left by a DOS editor is dropped like a CR: the text after it stays
// a part of the list, the request record follows all of it, and no Ctrl-Z is
// written back into the list.
TEST_F(SubscribeTest, RequestRecordIsNeverHiddenBehindACtrlZ) {
  make_list("*RESTRICT\nN1CALL@N1XBBS\n\x1A");
  ServiceRequest req = request();
  ListChange result;
  ASSERT_TRUE(service_subscribe(req, result).ok());
  apply(result);
  ASSERT_TRUE(list_.close());
  EXPECT_EQ(dos(dated("*RESTRICT\nN1CALL@N1XBBS\n# (R) N0CALL@N9XBBS SUBSCRIBE <date>\n")), list_bytes());

  // The blank behind \x1A also ends the hex escape in the source. dos() adds a CR to the one
  // written here, so this line ends in CR CR LF on disk and must come back with a single CR LF.
  make_list("*RESTRICT\nN1CALL\x1A trailing bytes\r\n");
  ServiceRequest again = request();
  ASSERT_TRUE(service_subscribe(again, result).ok());
  apply(result);
  ASSERT_TRUE(list_.close());
  EXPECT_EQ(dos(dated("*RESTRICT\nN1CALL trailing bytes\n# (R) N0CALL@N9XBBS SUBSCRIBE <date>\n")),
            list_bytes());
}

// The record is a change to the list like any other: a list kept with Unix
// line ends keeps them.
TEST_F(SubscribeTest, RequestRecordKeepsTheListsLineEnds) {
  // This call serves only to set list_path_ and open ofil. It would store every LF as CR LF, so
  // the mixed line ends are written raw afterwards and the list is opened anew.
  make_list("");
  list_.close();
  write_bytes(list_path_, "*RESTRICT\nN1CALL@N1XBBS\r\n");
  reopen_list();
  ServiceRequest req = request();
  ListChange result;
  ASSERT_TRUE(service_subscribe(req, result).ok());
  apply(result);
  // No dos() here: the first line ends in LF alone, so the second line loses its CR as well.
  EXPECT_EQ(dated("*RESTRICT\nN1CALL@N1XBBS\n# (R) N0CALL@N9XBBS SUBSCRIBE <date>\n"), list_bytes());
}

// The list has no line end at its end. A record appended directly would give "N1CALL@N1XBBS# (R)
// ...", a line that no longer starts with the comment sign.
TEST_F(SubscribeTest, RequestRecordStandsOnALineOfItsOwn) {
  make_list("*RESTRICT\nN1CALL@N1XBBS");
  ServiceRequest req = request();
  ListChange result;
  ASSERT_TRUE(service_subscribe(req, result).ok());
  apply(result);
  ASSERT_TRUE(list_.close());
  EXPECT_EQ(dos(dated("*RESTRICT\nN1CALL@N1XBBS\n# (R) N0CALL@N9XBBS SUBSCRIBE <date>\n")), list_bytes());
}

// A call that is no member's could become an option line, a comment, an end
// marker or a relay group once written into the list: it is not served at all.
TEST_F(SubscribeTest, CallThatCannotBeAMemberIsNotServed) {
  // The refused calls start with a star, a comment sign, a blank or a hyphen, or with kivor in any
  // case, even when a letter follows as in KivorX.
  const char* calls[] = {"*RESTRICT", "*NOLIST", "***EOF", "#N0CALL", " N0CALL", "-N0CALL",
                         "kivor", "KIVOR@N5XBBS", "KivorX"};
  // The call is refused whatever the kind of list: the restricted one gets neither notices nor a
  // "# (R)" record.
  const char* lists[] = {"N1CALL@N1XBBS\n", "*RESTRICT\nN1CALL@N1XBBS\n"};
  for (const char* list : lists) {
    for (const char* call : calls) {
      SCOPED_TRACE(std::string(call) + " on " + list);
      sender_call_ = call;
      make_list(list);
      ServiceRequest req = request();
      ListChange result;
      ASSERT_TRUE(service_subscribe(req, result).ok());
      apply(result);
      EXPECT_FALSE(result.done);
      EXPECT_EQ(41, mids_.mid_counter);
      // No new list was written, so the service left the stream open, unlike after a rewrite.
      EXPECT_TRUE(list_.is_open());
      ASSERT_TRUE(list_.close());
      EXPECT_EQ(dos(list), list_bytes());
      EXPECT_EQ("", ofil_bytes());
      EXPECT_FALSE(std::filesystem::exists(copy_path()));
      static_cast<void>(outbox_.close());
    }
  }
}

TEST_F(SubscribeTest, OutputThatCannotBeWrittenEndsTheRunBeforeTheRecord) {
  // /dev/full can be opened, but data written to it fails. The name must be set before make_list,
  // which opens ofil.
  config_.ofil = "/dev/full";
  make_list("*RESTRICT\n");
  ServiceRequest req = request();
  ListChange result;
  const Outcome outcome = service_subscribe(req, result);
  apply(result);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(1, outcome.exit_status());
  EXPECT_EQ("Could not write /dev/full\n\n", reported());
  ASSERT_TRUE(list_.close());
  // The notices must reach the disk before the record is made. A failure there thus leaves no
  // record of a request that the sysop did not receive.
  EXPECT_EQ(dos("*RESTRICT\n"), list_bytes());
}

}  // namespace
}  // namespace vortash::testing
