// Whole runs over small BBS directories: the copies, relay copies and notices
// that the explosion writes to ofil.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/bbs_dir.h"
#include "testing/records.h"

namespace vortash {
namespace {

using testing::lines_starting;
using testing::send_lines;
using testing::split_records;
using Lines = std::vector<std::string>;

// Each test puts an export file, and lists where it needs them, into a BBS directory, performs a
// run and reads what came out. Paths are relative to the current directory: a list is
// sys/NAME.dst, messages come in through vortash.exp, records go out through vortash.imp, and
// sys/KivorBID.nr holds the MID counter. Without that counter file the first MID is R0002; the
// number in a MID is hex.
class ExplosionTest : public testing::BbsDir {
 protected:
  // Runs one list message from N9CALL to LIST over `list` and returns ofil.
  std::string explode(const std::string& list, const std::string& subject = "Weekly net",
                      const std::string& message = "Hello\n") {
    write_dos("sys/LIST.dst", list);
    // The second line of an export record is its subject. The message has to end in a line feed,
    // or /EX would join its last line and not be seen as the end line.
    write_dos("vortash.exp", "SP LIST @ MYBBS < N9CALL $BID1\n" + subject + "\n" + message + "/EX\n");
    EXPECT_EQ(0, run({"MYBBS.#AREA.ST.USA.NOAM"})) << err();
    return read_dos("vortash.imp");
  }

  // Starts the next case of a table with no output and no counter file.
  static void fresh_output() {
    // Both removals do nothing when the file is absent, so this can also run before the first
    // case. Without the counter file each case starts at R0002 again.
    std::filesystem::remove("vortash.imp");
    std::filesystem::remove("sys/KivorBID.nr");
  }
};

TEST_F(ExplosionTest, CopyForAListMemberIsWrittenLineByLine) {
  // The run takes 41 + 1 = 42, hex 2A, for its MID and stores 42. The routing line carries 65536 +
  // 42 = 65578.
  write_raw("sys/KivorBID.nr", "41");
  // The incoming R: line does not come back in the copy, which has one routing line of its own;
  // From: and Subject: are taken over.
  const std::string out = explode("N2CALL@BBS1\n", "Weekly net",
                                  "R:950314/1400 @:BBS7.#AREA\nFrom: N9CALL@BBS7.#AREA\n"
                                  "Subject: Weekly net\n\nNet tonight.\n");
  EXPECT_EQ(
      "S N2CALL @ BBS1 < N9CALL $R002A-MYBBS\n"
      "Weekly net\n"
      "R:950314/1502 65578@BBS7.#AREA $:R002A-MYBBS\n"
      "To: N2CALL@BBS1\n"
      "Resent-Sender: LIST@MYBBS.#AREA.ST.USA.NOAM (Tue, 14 Mar 95 15:02:00 GMT)\n"
      "Message-ID: <R002A-MYBBS>\n"
      "From: N9CALL@BBS7.#AREA\n"
      "Subject: Weekly net\n"
      "\n"
      "Net tonight.\n"
      "\n"
      "/EX\n",
      out);
  EXPECT_EQ("42", read_raw("sys/KivorBID.nr"));
}

TEST_F(ExplosionTest, OneListMessageOnItsWholeRoad) {
  // N1CALL is the sender and there is no *ISEND, so only N2CALL gets a copy; *CONFIRM brings the
  // sender the notice.
  write_dos("sys/MYLIST.dst", "# the weekly net list\n*CONFIRM\nN1CALL\nN2CALL@BBS1\n");
  write_dos("sys/MYLIST.sgn", "--\nMYLIST at N0XBBS\n");
  // The message has no From:, so the sender's home N1BBS.#AREA comes from the R: line. Its To: and
  // Message-ID: are kept under X- because the copy has its own.
  write_dos("vortash.exp",
            "SP MYLIST @ N0XBBS < N1CALL $BID\nNet news\nR:950314/1400 @:N1BBS.#AREA\n"
            "To: mylist@n0xbbs\nMessage-ID: <abc>\n\nNews.\n/EX\n");
  ASSERT_EQ(0, run({"N0XBBS.#NCA.CA.USA.NOAM"}));
  EXPECT_EQ(
      "S N2CALL @ BBS1 < N1CALL $R0002-N0XBBS\n"
      "Net news\n"
      "R:950314/1502 65538@N1BBS.#AREA $:R0002-N0XBBS\n"
      "To: N2CALL@BBS1\n"
      "Resent-Sender: MYLIST@N0XBBS.#NCA.CA.USA.NOAM (Tue, 14 Mar 95 15:02:00 GMT)\n"
      "Message-ID: <R0002-N0XBBS>\n"
      "From: N1CALL@N1BBS.#AREA\n"
      "Subject: Net news\n"
      "X-To: mylist@n0xbbs\n"
      "X-Message-ID: <abc>\n"
      "\n"
      "News.\n"
      "--\n"
      "MYLIST at N0XBBS\n"
      "\n"
      "/EX\n"
      "SP N1CALL @ N1BBS.#AREA < N0XBBS $R0003-N0XBBS\n"
      "Re: Net news\n"
      "To: N1CALL@N1BBS.#AREA\n"
      "Date: Tue, 14 Mar 95 15:02:00 GMT\n"
      "Message-ID: <R0003-N0XBBS>\n"
      "Sender: MYLIST@N0XBBS.#NCA.CA.USA.NOAM\n"
      "Subject: Re: Net news\n"
      "\n"
      "The above message was processed this date\n"
      "using VORTASH release 2.20 by TARNEL.\n"
      "/EX\n",
      read_dos("vortash.imp"));
  EXPECT_EQ("N1CALL N1CALL@N1BBS.#AREA\n", read_dos("sys/Reply-To.log"));
  // The archive's name is made of the list, the year and the month: MYLIST, 95 and .Mar. The
  // message is stored as it came in, behind one line with the date of the run.
  EXPECT_EQ(
      "# Processed by VORTASH rel.2.20 Tue, 14 Mar 95 15:02:00 GMT\n"
      "SP MYLIST @ N0XBBS < N1CALL $BID\nNet news\nR:950314/1400 @:N1BBS.#AREA\n"
      "To: mylist@n0xbbs\nMessage-ID: <abc>\n\nNews.\n/EX\n",
      read_dos("MYLIST95.Mar"));
}

TEST_F(ExplosionTest, RelayGroupBecomesOneCopyWithAMultiLineToHeader) {
  // Groups nest: the KIVOR line inside opens a second one, which ***EOF closes, and that marker is
  // passed on in the To: header. "*** EOF" with a blank closes the outer group and is not passed
  // on, so N4CALL gets a copy of its own.
  const std::string out = explode(
      "KIVOR@BBS3\nN1CALL\nN2CALL@BBS1\n# a comment\nKIVOR@BBS9\nN9CALLX\n***EOF\n"
      "P/N3CALL@BBS2 joined in spring\n*** EOF\nN4CALL\n");
  const Lines records = split_records(out);
  ASSERT_EQ(2U, records.size());
  EXPECT_EQ("SP KIVOR @ BBS3 < N9CALL $R0002-MYBBS\n", records[0].substr(0, records[0].find('\n') + 1));
  EXPECT_NE(std::string::npos,
            records[0].find("$:R0002-MYBBS\n"
                            "To: KIVOR@BBS3, N1CALL,\n"
                            " N2CALL@BBS1, KIVOR@BBS9,\n"
                            " N9CALLX, ***EOF,\n"
                            " P/N3CALL@BBS2\n"
                            "Resent-Sender: "))
      << records[0];
  EXPECT_EQ("S N4CALL < N9CALL $R0003-MYBBS", send_lines(out)[1]);
}

TEST_F(ExplosionTest, RelayGroupShapes) {
  struct Case {
    const char* name;
    const char* list;
    Lines to_lines;  // the To: header of the first copy, line by line
    Lines send;      // send lines of every record
  };
  // An empty group still gets its relay copy. In the row with options, N5CALL keeps its three
  // leading blanks behind the one that starts a continued line, which makes four. *CONFIRM inside
  // a group is passed on and brings no notice here.
  const Case cases[] = {
      {"empty group", "KIVOR@BBS3\n***EOF\nN4CALL\n", {"To: KIVOR@BBS3"},
       {"SP KIVOR @ BBS3 < N9CALL $R0002-MYBBS", "S N4CALL < N9CALL $R0003-MYBBS"}},
      {"one member", "KIVOR@BBS3\nN1CALL\n***EOF\n", {"To: KIVOR@BBS3, N1CALL"},
       {"SP KIVOR @ BBS3 < N9CALL $R0002-MYBBS"}},
      {"unclosed group runs to the end", "KIVOR@BBS3\nN1CALL\nN2CALL\nN3CALL\n",
       {"To: KIVOR@BBS3, N1CALL,", " N2CALL, N3CALL"}, {"SP KIVOR @ BBS3 < N9CALL $R0002-MYBBS"}},
      {"comments, blank lines and the sender's entry are left out; options pass",
       "KIVOR@BBS3\n#x\n\n  \n, ,\nN9CALL@BBS7\n*CONFIRM\n   N5CALL  more\n***eof\n",
       {"To: KIVOR@BBS3, *CONFIRM,", "    N5CALL"}, {"SP KIVOR @ BBS3 < N9CALL $R0002-MYBBS"}},
      {"typed relay entry", "B/KIVOR@BBS3\nN1CALL\n***EOF\n", {"To: KIVOR@BBS3, N1CALL"},
       {"SB KIVOR @ BBS3 < N9CALL $R0002-MYBBS"}},
      {"last line of the group without a line feed", "KIVOR@BBS3\nN1CALL\nN2CALL", {"To: KIVOR@BBS3, N1CALL,", " N2CALL"},
       {"SP KIVOR @ BBS3 < N9CALL $R0002-MYBBS"}},
  };
  for (const Case& c : cases) {
    fresh_output();
    const std::string out = explode(c.list);
    const Lines records = split_records(out);
    ASSERT_FALSE(records.empty()) << c.name;
    Lines to;
    bool in_to = false;
    for (const std::string& line : lines_starting(records[0], "")) {
      // rfind with position 0 tests the start of the line. The header ends at the first line
      // without a leading space, and the break comes before the push_back so that this line is not
      // collected.
      if (line.rfind("To: ", 0) == 0) in_to = true;
      else if (in_to && line.rfind(" ", 0) != 0) break;
      if (in_to) to.push_back(line);
    }
    EXPECT_EQ(c.to_lines, to) << c.name;
    EXPECT_EQ(c.send, send_lines(out)) << c.name;
  }
}

// The BBS each routing line of `out` names, record by record.
Lines routed_bbs(const std::string& out) {
  Lines bbs;
  for (const std::string& record : split_records(out)) {
    for (const std::string& line : lines_starting(record, "R:")) {
      const std::size_t at = line.find('@') + 1;
      // Takes what stands between @ and the next space: "65578@BBS7.#AREA $:R002A-MYBBS" gives
      // BBS7.#AREA. Without a space, find returns npos and substr runs to the end of the line.
      bbs.push_back(line.substr(at, line.find(' ', at) - at));
    }
  }
  return bbs;
}

// Every copy's routing line names the sender's home BBS, upper-cased, the
// copies to the sender's own BBS (by the first part of the at-field, any
// case) and relay copies to an exploder there included: the BBS holds those,
// where a line naming this BBS would teach the sender's BBS a wrong home.
TEST_F(ExplosionTest, RoutingLineNamesTheSendersHomeForEveryCopy) {
  const std::string here = "MYBBS.#AREA.ST.USA.NOAM";
  // This list gives eight copies: six for single members, then one relay copy for each of the two
  // groups, whose members N7CALL and N8CALL get none of their own.
  const std::string list =
      "N1CALL\nN2CALL@bbs7\nN3CALL@BBS7.#AREA.ST.USA.NOAM\nN4CALL@BBS70\nP/N5CALL@BBS1.#AREA\n"
      "N6CALL@\nKIVOR@Bbs7.#area\nN7CALL\n***EOF\nKIVOR@BBS3\nN8CALL@BBS7\n***EOF\n";
  for (const char* home : {"BBS7.#AREA", "bbs7"}) {
    fresh_output();
    const std::string out = explode(list, "Weekly net", std::string("From: N9CALL@") + home + "\n\nbody\n");
    // The home is upper-cased for the routing line only: bbs7 becomes BBS7 there, while From: in
    // the copy keeps bbs7.
    EXPECT_EQ(Lines(8, std::string(home) == "bbs7" ? "BBS7" : home), routed_bbs(out)) << home;
    EXPECT_EQ(std::string("From: N9CALL@") + home, lines_starting(split_records(out)[1], "From:")[0]);
  }
  // A local sender's copies name this BBS, whatever their at-field.
  fresh_output();
  // The default message of explode() has neither a From: nor an R: line, which makes the sender
  // local.
  EXPECT_EQ(Lines(8, here), routed_bbs(explode(list)));
}

// *ROUTEHERE has every copy of the list name this BBS, wherever it stands
// outside a relay group; inside one it is passed on to the remote exploder.
TEST_F(ExplosionTest, RouteHereOptionNamesThisBbsForEveryCopy) {
  const std::string here = "MYBBS.#AREA.ST.USA.NOAM";
  struct Case {
    const char* name;
    const char* list;
    Lines routed;
  };
  // At the end of the list the option also counts for the copies before it, so it has to be known
  // before the first copy is written. In the nested row the first ***EOF closes only the inner
  // group, and the option still belongs to the outer one.
  const Case cases[] = {
      {"at the end of the list", "N1CALL\nN5CALL@BBS1\nKIVOR@BBS3\nN8CALL\n***EOF\n*ROUTEHERE\n",
       {here, here, here}},
      {"any case, words after it", "*routehere: members behind BBS7\nN5CALL@BBS1\n", {here}},
      {"after the sender's relay group entry", "*ISEND\nKIVOR@BBS3\nN9CALL\n***EOF\n*RouteHere\nN5CALL@BBS1\n",
       {here, here}},
      {"inside a relay group", "N5CALL@BBS1\nKIVOR@BBS3\n*ROUTEHERE\nN8CALL\n***EOF\n",
       {"BBS7", "BBS7"}},
      {"after a nested group, still inside the outer one",
       "KIVOR@BBS3\nKIVOR@BBS9\nN8CALL\n***EOF\n*ROUTEHERE\n***EOF\nN5CALL@BBS1\n", {"BBS7", "BBS7"}},
      {"*ROUTE is no option", "*ROUTE\nN5CALL@BBS1\n", {"BBS7"}},
  };
  for (const Case& c : cases) {
    fresh_output();
    EXPECT_EQ(c.routed, routed_bbs(explode(c.list, "Weekly net", "From: N9CALL@BBS7\n\nbody\n"))) << c.name;
  }
  // The remote exploder reads the option from the relay copy's To: header.
  fresh_output();
  // A direct message to KIVOR needs no list file: members and options are the rest of its To:
  // header, continued lines included.
  write_dos("vortash.exp",
            "SP KIVOR @ MYBBS < N9CALL\nTo all\nTo: KIVOR@MYBBS N5CALL@BBS1,\n *ROUTEHERE\nFrom: N9CALL@BBS7\n"
            "\nbody\n/EX\n");
  ASSERT_EQ(0, run({"MYBBS"}));
  EXPECT_EQ(Lines{"MYBBS"}, routed_bbs(read_dos("vortash.imp")));
}

TEST_F(ExplosionTest, SendLineForms) {
  // The send line is upper-cased. A prefix gives the kind by its first letter, so PX/ works like
  // P/. A comma ends the entry: "N6CALL@,N7CALL" gives N6CALL without a BBS and nothing for
  // N7CALL. KIVOR without a BBS is a plain member and opens no group.
  const std::string out = explode("n1call\nn2call@bbs1\nP/n3call\nB/n4call@bbs2 joined\nPX/N5CALL@BBS5\n"
                                  "N6CALL@,N7CALL\nKIVOR\nkivor@bbs9\n***EOF\n");
  EXPECT_EQ((Lines{"S N1CALL < N9CALL $R0002-MYBBS", "S N2CALL @ BBS1 < N9CALL $R0003-MYBBS",
                   "SP N3CALL < N9CALL $R0004-MYBBS", "SB N4CALL @ BBS2 < N9CALL $R0005-MYBBS",
                   "SP N5CALL @ BBS5 < N9CALL $R0006-MYBBS", "S N6CALL < N9CALL $R0007-MYBBS",
                   "S KIVOR < N9CALL $R0008-MYBBS", "SP KIVOR @ BBS9 < N9CALL $R0009-MYBBS"}),
            send_lines(out));
  const Lines records = split_records(out);
  // The To: header keeps the case of the list.
  EXPECT_EQ(Lines{"To: n2call@bbs1"}, lines_starting(records[1], "To:"));
  EXPECT_EQ(Lines{"To: n3call"}, lines_starting(records[2], "To:"));
  EXPECT_EQ(Lines{"To: N6CALL"}, lines_starting(records[5], "To:"));
}

TEST_F(ExplosionTest, AllStandsForTheSubjectTag) {
  // The tag is the first word of the subject without its #. It takes the place of ALL and is cut
  // from the subject, so "#TAG REST OF SUBJECT" goes out as "REST OF SUBJECT".
  std::string out = explode("B/ALL@AREA\nALL\n", "#TAG REST OF SUBJECT");
  EXPECT_EQ((Lines{"SB TAG @ AREA < N9CALL $R0002-MYBBS", "S TAG < N9CALL $R0003-MYBBS"}), send_lines(out));
  const Lines records = split_records(out);
  EXPECT_EQ("REST OF SUBJECT", lines_starting(records[0], "REST")[0]);
  EXPECT_EQ(Lines{"To: TAG@AREA"}, lines_starting(records[0], "To:"));
  EXPECT_EQ(Lines{"Subject: REST OF SUBJECT"}, lines_starting(records[0], "Subject:"));

  fresh_output();
  out = explode("B/ALL@AREA\n", "No tag");
  EXPECT_EQ(Lines{"SB ALL @ AREA < N9CALL $R0002-MYBBS"}, send_lines(out));
}

// *ISEND works from its place in the list on, unlike *ROUTEHERE. The notice that *CONFI asks for
// is sent unless the sender's own entry gave a copy; a place inside a relay group does not count
// as one.
TEST_F(ExplosionTest, SenderChecks) {
  struct Case {
    const char* name;
    const char* list;
    Lines send;
  };
  // Neither N9CALLX nor P/N9CALL is the sender's entry; N9CALL-2 and "N9CALL x" are.
  const Case cases[] = {
      {"without *ISEND the sender gets no copy", "*CONFI\nN9CALL\nN9CALL-2@BBS\nN9CALLX\nP/N9CALL\n",
       {"S N9CALLX < N9CALL $R0002-MYBBS", "SP N9CALL < N9CALL $R0003-MYBBS",
        "SP N9CALL @ MYBBS.#AREA.ST.USA.NOAM < MYBBS $R0004-MYBBS"}},
      {"*ISEND before the sender's entry gives a copy and no notice", "*CONFI\n*ISEND\nN9CALL joined\nN1CALL\n",
       {"S N9CALL < N9CALL $R0002-MYBBS", "S N1CALL < N9CALL $R0003-MYBBS"}},
      {"*ISEND after it gives nothing", "*CONFI\nn9call\n*ISEND\nN1CALL\n",
       {"S N1CALL < N9CALL $R0002-MYBBS", "SP N9CALL @ MYBBS.#AREA.ST.USA.NOAM < MYBBS $R0003-MYBBS"}},
      {"a sender inside a relay group still gets the notice", "*CONFI\n*ISEND\nKIVOR@B3\nN9CALL\n***EOF\n",
       {"SP KIVOR @ B3 < N9CALL $R0002-MYBBS", "SP N9CALL @ MYBBS.#AREA.ST.USA.NOAM < MYBBS $R0003-MYBBS"}},
  };
  for (const Case& c : cases) {
    fresh_output();
    EXPECT_EQ(c.send, send_lines(explode(c.list))) << c.name;
  }
}

TEST_F(ExplosionTest, OptionsAndTheirPlacement) {
  // *hrepl holds for the entries after it: N1CALL's copy keeps the message's own Reply-To:,
  // N2CALL's names the list. The match needs the exact case and the blank behind the colon, so
  // "Reply-to: other" and "Reply-To:x" pass unchanged.
  const std::string out = explode("N1CALL\n*hrepl\nN2CALL\n*FREPL\nN3CALL\n", "Weekly net",
                                  "Reply-To: n9call@bbs7\nReply-to: other\nReply-To:x\nSubject: s\n\nbody\n");
  const Lines records = split_records(out);
  ASSERT_EQ(3U, records.size());
  EXPECT_EQ((Lines{"Reply-To: n9call@bbs7", "Reply-To:x"}), lines_starting(records[0], "Reply-To:"));
  EXPECT_EQ((Lines{"Reply-To: LIST@MYBBS.#AREA.ST.USA.NOAM", "Reply-To:x"}), lines_starting(records[1], "Reply-To:"));
  EXPECT_EQ(Lines{"X-Reply-To: n9call@bbs7"}, lines_starting(records[1], "X-Reply-To:"));
  EXPECT_EQ(Lines{"Reply-to: other"}, lines_starting(records[1], "Reply-to:"));
  EXPECT_EQ(std::string::npos, records[1].find("Please use"));
  const std::string dashes(77, '-');
  EXPECT_NE(std::string::npos,
            records[2].find("\n\n" + dashes + "\nPlease use SP LIST @ MYBBS.#AREA.ST.USA.NOAM to reply to the LIST\n"
                            "       OR  SP N9CALL @ bbs7 to reply to the SENDER\n" + dashes + "\n/EX\n"))
      << records[2];
  // No *CONFI: no notice.
  EXPECT_EQ(3U, send_lines(out).size());
}

TEST_F(ExplosionTest, ReplyToIsOnlyRecognisedAtTheStartOfALine) {
  // The header word starts at character 513 of the line. Text read in pieces of 512 would have it
  // at the start of a piece, where it could pass for a header.
  const std::string long_line = std::string(512, 'x') + "Reply-To: not a header\n";
  const std::string out = explode("*HREPL\nN1CALL\n", "Weekly net", "Subject: s\n\n" + long_line);
  EXPECT_NE(std::string::npos, out.find("\n" + long_line)) << out;
  EXPECT_EQ(std::string::npos, out.find("X-Reply-To: not"));
}

TEST_F(ExplosionTest, MessageWithoutHeadersGetsGeneratedOnes) {
  const std::string out = explode("N1CALL\n", "Plain", "Just text.\n");
  // Two empty lines follow the headers: a list message gets one, and the work file brings its own.
  EXPECT_NE(std::string::npos,
            out.find("Message-ID: <R0002-MYBBS>\nFrom: N9CALL@MYBBS.#AREA.ST.USA.NOAM\nSubject: Plain\n\n\nJust text.\n\n/EX\n"))
      << out;
}

TEST_F(ExplosionTest, LastListLineWithoutLineFeedIsAMember) {
  write_raw("sys/LIST.dst", "N1CALL\r\nN2CALL");
  write_dos("vortash.exp", "SP LIST < N9CALL\nS\nbody\n/EX\n");
  ASSERT_EQ(0, run({"MYBBS"}));
  EXPECT_EQ((Lines{"S N1CALL < N9CALL $R0002-MYBBS", "S N2CALL < N9CALL $R0003-MYBBS"}),
            send_lines(read_dos("vortash.imp")));
}

TEST_F(ExplosionTest, DirectMessageUsesItsCarriedMidOnce) {
  // The part after $ in the To: header is the carried MID. It serves the first copy; the next copy
  // and the notice take 2 and 3 from the counter.
  write_dos("vortash.exp",
            "SP KIVOR @ MYBBS < N9CALL\nTo all\nTo: KIVOR@MYBBS$MID123 N1CALL, N2CALL@BBS2\n *CONFIRM\nbody\n/EX\n");
  ASSERT_EQ(0, run({"MYBBS"}));
  const std::string out = read_dos("vortash.imp");
  EXPECT_EQ((Lines{"S N1CALL < N9CALL $MID123", "S N2CALL @ BBS2 < N9CALL $R0002-MYBBS",
                   "SP N9CALL @ MYBBS < MYBBS $R0003-MYBBS"}),
            send_lines(out));
  const Lines records = split_records(out);
  // 65537 is 65536 + 1: the carried MID left the counter at its start, where a first copy with a
  // counted MID shows 65538.
  EXPECT_EQ(Lines{"R:950314/1502 65537@MYBBS $:MID123"}, lines_starting(records[0], "R:"));
  EXPECT_EQ(Lines{"Message-ID: <MID123>"}, lines_starting(records[0], "Message-ID:"));
  // A direct message gets no empty line of its own: the work file's one follows the headers.
  EXPECT_NE(std::string::npos,
            records[0].find("Subject: To all\nX-To: KIVOR@MYBBS$MID123 N1CALL, N2CALL@BBS2\n *CONFIRM\n\nbody\n\n/EX\n"))
      << records[0];
  EXPECT_EQ(Lines{"Sender: KIVOR@MYBBS"}, lines_starting(records[2], "Sender:"));
}

TEST_F(ExplosionTest, ReaddressedMessageGetsOneCopyAndTheCorrectionNotice) {
  // OTHER has no list file and the message is for another BBS, so the run sends one copy to
  // OTHER@FARBBS. The signature file is used all the same.
  write_dos("sys/OTHER.sgn", "sig\n");
  write_dos("vortash.exp", "SP OTHER @ FARBBS < N9CALL $B1\nRe: hello\nbody\n/EX\n");
  ASSERT_EQ(0, run({"MYBBS.#AREA"}));
  // In the notice the line below the send line stays "Re: hello", but the Subject: header gets one
  // more "Re: ".
  EXPECT_EQ(
      "S OTHER @ FARBBS < N9CALL $R0002-MYBBS\n"
      "Re: hello\n"
      "R:950314/1502 65538@MYBBS.#AREA $:R0002-MYBBS\n"
      "To: OTHER@FARBBS\n"
      "Resent-Sender: RESEND@MYBBS.#AREA (Tue, 14 Mar 95 15:02:00 GMT)\n"
      "Message-ID: <R0002-MYBBS>\n"
      "From: N9CALL@MYBBS.#AREA\n"
      "Subject: Re: hello\n"
      "\n"
      "\n"
      "body\n"
      "sig\n"
      "\n"
      "/EX\n"
      "SP N9CALL @ MYBBS.#AREA < MYBBS $R0003-MYBBS\n"
      "Re: hello\n"
      "To: N9CALL@MYBBS.#AREA\n"
      "Date: Tue, 14 Mar 95 15:02:00 GMT\n"
      "Message-ID: <R0003-MYBBS>\n"
      "Sender: RESEND@MYBBS.#AREA\n"
      "Subject: Re: Re: hello\n"
      "\n"
      "Please be advised that your message to OTHER required re-addressing\n"
      "at MYBBS.#AREA . The message has been re-addressed to:\n"
      "\n"
      "\t\t OTHER@FARBBS\n"
      "\n"
      "The above message was processed this date\n"
      "using VORTASH release 2.20 by TARNEL.\n"
      "/EX\n",
      read_dos("vortash.imp"));
}

TEST_F(ExplosionTest, ReaddressedMessageWithoutACopyGetsNoNotice) {
  // No copy is made for the name _X, and the notice depends on a copy.
  write_dos("vortash.exp", "SP _X @ FARBBS < N9CALL\nhello\n/EX\n");
  ASSERT_EQ(0, run({"MYBBS"}));
  EXPECT_EQ("", read_dos("vortash.imp"));
}

TEST_F(ExplosionTest, CommandSubjectsOnOtherKindsAreExplodedLikeAnyOther) {
  write_dos("vortash.exp", "SP OTHER @ FARBBS < N9CALL\nSUBSCRIBE\nbody\n/EX\n");
  ASSERT_EQ(0, run({"MYBBS"}));
  EXPECT_EQ("S OTHER @ FARBBS < N9CALL $R0002-MYBBS", send_lines(read_dos("vortash.imp"))[0]);
}

TEST_F(ExplosionTest, BlankMarkerLeavesCopiesWithoutMidButNotNotices) {
  // With -i- no copy takes a MID and two blanks stand in its place, so both routing lines show
  // 65536 + 65 = 65601 and end after the BBS. The notice takes 66, hex 42, and that is what the
  // counter file holds at the end.
  write_raw("sys/KivorBID.nr", "65");
  write_dos("sys/LIST.dst", "*CONFI\nN1CALL\nN2CALL@BBS1\n");
  write_dos("vortash.exp", "SP LIST < N9CALL\nS\nbody\n/EX\n");
  ASSERT_EQ(0, run({"-i-", "MYBBS"}));
  const std::string out = read_dos("vortash.imp");
  EXPECT_EQ((Lines{"S N1CALL < N9CALL  ", "S N2CALL @ BBS1 < N9CALL  ", "SP N9CALL @ MYBBS < MYBBS $R0042-MYBBS"}),
            send_lines(out));
  const Lines records = split_records(out);
  EXPECT_EQ(Lines{"R:950314/1502 65601@MYBBS"}, lines_starting(records[0], "R:"));
  EXPECT_EQ(Lines{"R:950314/1502 65601@MYBBS"}, lines_starting(records[1], "R:"));
  EXPECT_TRUE(lines_starting(records[0], "Message-ID:").empty());
  EXPECT_EQ(Lines{"Message-ID: <R0042-MYBBS>"}, lines_starting(records[2], "Message-ID:"));
  EXPECT_EQ("66", read_raw("sys/KivorBID.nr"));
}

TEST_F(ExplosionTest, MarkersAndTheCorrectionNoticeFollowTheOptions) {
  write_dos("vortash.exp", "SP OTHER @ FARBBS < N9CALL\nS\nbody\n/EX\n");
  // -i# puts # in place of $ before the MID. With -a and -s together the correction notice is left
  // out and vortash.exp is kept; this test does not tell the effects of the two apart.
  ASSERT_EQ(0, run({"-i#", "-a", "-s", "MYBBS"}));
  EXPECT_EQ(Lines{"S OTHER @ FARBBS < N9CALL #R0002-MYBBS"}, send_lines(read_dos("vortash.imp")));
  EXPECT_TRUE(exists("vortash.exp"));
}

TEST_F(ExplosionTest, OutputThatCannotBeWrittenEndsTheRunWithStatusOne) {
  write_dos("sys/LIST.dst", "N1CALL\n");
  write_dos("vortash.exp", "SP LIST < N9CALL\nS\nbody\n/EX\n");
  EXPECT_EQ(1, run({"-w", "/dev/full", "MYBBS"}));
  EXPECT_EQ("Could not write /dev/full\n\n", err().substr(err().find("Could not")));
  // The input stays, so the message is not lost with the failed output.
  EXPECT_TRUE(exists("vortash.exp"));
  // The MID the lost copy took is never given out again.
  EXPECT_EQ("2", read_raw("sys/KivorBID.nr"));
}

}  // namespace
}  // namespace vortash
