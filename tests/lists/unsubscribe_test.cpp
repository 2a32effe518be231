/*
 * Runs service_unsubscribe and checks that an entry of the sender is not deleted but turned into a
 * comment that records the removal. The sequence is make_list, request(), the service, apply(),
 * and then a comparison of the list, ofil and the MID counter. On an open list the service writes
 * a new list and closes the stream; on a restricted one it writes two notices to ofil and leaves
 * list and stream as they are.
 */
#include <filesystem>
#include <string>

#include "list_service_fixture.h"

namespace vortash::testing {
namespace {

class UnsubscribeTest : public ListServiceTest {};

// Every UNSUBSCRIBE to an open list rewrites the list, writes nothing to ofil,
// takes no MID, closes the list stream and returns 1, also when nothing changed.
TEST_F(UnsubscribeTest, OpenListKeepsEveryEntryAsItsRemovalRecord) {
  struct Case {
    const char* label;
    std::string call;
    std::string before;
    std::string after;  // "<date>" stands for the date text
  };
  const std::string long_comment = "# " + std::string(253, 'x');  // 255 characters
  // The whole old line, type prefix and comment text included, goes behind "# (U)" with the date
  // at its end: "P/n0call@OTHER" gives "# (U) P/n0call@OTHER" and the date. Older removal records
  // of the station give way when an entry is removed in the same call; in the row "not on the
  // list" no entry is found, and "# (U) N0CALL@N9XBBS x" stays.
  const Case cases[] = {
      {"entries at two BBSes, one typed, one with comment text", "N0CALL",
       "# Weekly net\nN1CALL@N1XBBS\nN0CALL@N9XBBS SUBSCRIBE Mon, 02 Jan 95 13:04:05 EST\n"
       "P/n0call@OTHER\nN2CALL\n",
       "# Weekly net\nN1CALL@N1XBBS\n# (U) N0CALL@N9XBBS SUBSCRIBE Mon, 02 Jan 95 13:04:05 EST <date>\n"
       "# (U) P/n0call@OTHER <date>\nN2CALL\n"},
      {"a call that goes on is another member's, an SSID ends the call", "N0CALL",
       "N0CALLX@N9XBBS\nN0CALL-2@N9XBBS\nN0CALL\n",
       "N0CALLX@N9XBBS\n# (U) N0CALL-2@N9XBBS <date>\n# (U) N0CALL <date>\n"},
      {"not on the list", "N0CALL", "*CONFIRM\nN1CALL@N1XBBS\n# (U) N0CALL@N9XBBS x\n",
       "*CONFIRM\nN1CALL@N1XBBS\n# (U) N0CALL@N9XBBS x\n"},
      // A station that joins and leaves again keeps one removal record: the newest.
      {"earlier removal records of the station give way", "N0CALL",
       "# (U) N0CALL@N9XBBS SUBSCRIBE d1 d2\nN1CALL\n# (U) P/n0call@OTHER d3\n"
       "# (U) N0CALLX@N9XBBS d4\nN0CALL@N9XBBS SUBSCRIBE d5\n",
       "N1CALL\n# (U) N0CALLX@N9XBBS d4\n# (U) N0CALL@N9XBBS SUBSCRIBE d5 <date>\n"},
      {"a comment is never the sender's entry", "N5CALL", "#/N5CALL@BBS old member\nN5CALL@BBS\n",
       "#/N5CALL@BBS old member\n# (U) N5CALL@BBS <date>\n"},
      {"last line without line end, the sender's", "N0CALL", "N1CALL\nN0CALL@N9XBBS",
       "N1CALL\n# (U) N0CALL@N9XBBS <date>\n"},
      {"last line without line end, another's", "N0CALL", "N0CALL\nN1CALL", "# (U) N0CALL <date>\nN1CALL"},
      {"a long entry is recorded whole", "N0CALL", "N0CALL@N9XBBS " + std::string(300, 'y') + "\n",
       "# (U) N0CALL@N9XBBS " + std::string(300, 'y') + " <date>\n"},
      {"the rest of a long line is no entry", "N0CALL", long_comment + "N0CALL@N9XBBS\n",
       long_comment + "N0CALL@N9XBBS\n"},
      // A call that cannot be a member's has no entry: option lines, end markers
      // and relay groups stay.
      {"an option line is no entry", "*NOLIST", "*NOLIST\nN1CALL\n", "*NOLIST\nN1CALL\n"},
      {"an end marker is no entry", "***EOF", "KIVOR@N5XBBS\nN5CALL\n***EOF\nN1CALL\n",
       "KIVOR@N5XBBS\nN5CALL\n***EOF\nN1CALL\n"},
      {"a relay group is no entry", "KIVOR", "KIVOR@N5XBBS\nN5CALL\n***EOF\n",
       "KIVOR@N5XBBS\nN5CALL\n***EOF\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The call is set per row because the last rows need senders whose names look like option
    // lines, end markers or relay groups.
    sender_call_ = c.call;
    make_list(c.before);
    ServiceRequest req = request();
    ListChange result;
    ASSERT_TRUE(service_unsubscribe(req, result).ok());
    apply(result);
    // done is true also for a sender who is not on the list.
    EXPECT_TRUE(result.done);
    // A last line that is kept unchanged also keeps its missing line end, while a removal record
    // made from such a line is ended.
    EXPECT_EQ(dos(dated(c.after)), list_bytes());
    EXPECT_FALSE(list_.is_open());
    EXPECT_FALSE(std::filesystem::exists(copy_path()));
    EXPECT_EQ("", ofil_bytes());
    EXPECT_EQ(41, mids_.mid_counter);
    static_cast<void>(outbox_.close());
  }
  EXPECT_EQ("", reported());
}

TEST_F(UnsubscribeTest, RestrictedListForwardsTheRequestAndKeepsTheList) {
  subject_text_ = "DELETE";  // the reply names the long command word
  // The option stands behind the member's own entry and in lower case, and still keeps that entry
  // from being removed.
  const std::string list = "N0CALL@N9XBBS\n*restrict\n";
  make_list(list);
  ServiceRequest req = request();
  ListChange result;
  ASSERT_TRUE(service_unsubscribe(req, result).ok());
  apply(result);

  EXPECT_FALSE(result.done);
  EXPECT_EQ(dos(dated("SP N0CALL @ N9XBBS < N0XBBS $R002A-N0XBBS\n"
                      "Re: UNSUBSCRIBE LIST\n"
                      "To: N0CALL@N9XBBS\n"
                      "Date: <date>\n"
                      "Message-ID: <R002A-N0XBBS>\n"
                      "Sender: LIST@N0XBBS\n"
                      "Subject: Re: UNSUBSCRIBE LIST\n"
                      "\n"
                      "LIST is a restricted subscription list.  Your\n"
                      "request has been forwarded to the SYSOP for action.\n"
                      "VORTASH List Services Release 2.20 by TARNEL.\n"
                      "/EX\n"
                      "SP SYSOP @ N0XBBS < N0CALL $R002B-N0XBBS\n"
                      "Re: UNSUBSCRIBE LIST\n"
                      "To: sysop@N0XBBS\n"
                      "Date: <date>\n"
                      "Message-ID: <R002B-N0XBBS>\n"
                      "From: N0CALL@N9XBBS\n"
                      "Subject: Re: UNSUBSCRIBE LIST\n"
                      "\n"
                      "/EX\n")),
            ofil_bytes());
  // The two notices take 42 and 43, in hex 2A and 2B.
  EXPECT_EQ(43, mids_.mid_counter);
  EXPECT_EQ("", mids_.mid_text);
  // Unlike a SUBSCRIBE to a restricted list, this request is not recorded in the list, so no copy
  // is written and the stream stays open for the test to close.
  ASSERT_TRUE(list_.is_open());
  ASSERT_TRUE(list_.close());
  EXPECT_EQ(dos(list), list_bytes());
  EXPECT_FALSE(std::filesystem::exists(copy_path()));
}

}  // namespace
}  // namespace vortash::testing
