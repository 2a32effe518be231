// Output records told apart by their shape, the relay copy's members counted
// from its To: header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/output_records.h"
#include "testing/bbs_dir.h"

namespace vortash {
namespace {

using check::OutputKind;

class OutputRecordsTest : public testing::BbsDir {};

TEST_F(OutputRecordsTest, EveryShapeOfRecord) {
  write_dos(
      "out.imp",
      // A list copy.
      "S N2CALL @ BBS1 < N9CALL $R002A-MYBBS\nWeekly net\n"
      "R:950314/1502 65578@BBS7.#AREA $:R002A-MYBBS\nTo: N2CALL@BBS1\n"
      "Resent-Sender: LIST@MYBBS (Tue, 14 Mar 95 15:02:00 GMT)\nSubject: Weekly net\n\n"
      "Sender: someone\nThe above message was processed this date\n\n/EX\n"
      // A relay copy with nested groups, an option and an odd item.
      "SP KIVOR @ BBS3 < N9CALL $R002B-MYBBS\nWeekly net\nR:950314/1502 65579@BBS7 $:R002B-MYBBS\n"
      "To: KIVOR@BBS3, N1CALL,\n N2CALL@BBS1, KIVOR@BBS9,\n N9CALL, ***EOF,\n"
      " *CONFIRM,   N5CALL,\n ,N6CALL\nResent-Sender: LIST@MYBBS (date)\n"
      " not a header line\n\n/EX\n"
      // A copy for a member typed P/SYSOP@BBS5, whose subject is "/EX".
      "SP SYSOP @ BBS5 < N9CALL $R002C-MYBBS\n/EX\nR:950314/1502 65580@BBS7 $:R002C-MYBBS\n"
      "To: SYSOP@BBS5\n\n/EX\n"
      // A notice.
      "SP N9CALL @ BBS7 < MYBBS $R002D-MYBBS\nRe: Weekly net\nTo: N9CALL@BBS7\n"
      "Date: Tue, 14 Mar 95 15:02:00 GMT\nMessage-ID: <R002D-MYBBS>\nSender: LIST@MYBBS\n"
      "Subject: Re: Weekly net\n\nThe above message was processed this date\n"
      "using VORTASH release 2.20 by TARNEL.\n/EX\n"
      // A service reply.
      "SP N9CALL @ BBS7 < MYBBS $R002E-MYBBS\nRe: SENDLIST LIST\nTo: N9CALL@BBS7\n"
      "Date: Tue, 14 Mar 95 15:02:00 GMT\nMessage-ID: <R002E-MYBBS>\nSender: LIST@MYBBS\n"
      "Subject: Re: SENDLIST LIST\n\nN1CALL\nN2CALL@BBS1\n"
      "VORTASH List Services Release 2.20 by TARNEL.\n/EX\n"
      // A SYSOP forward.
      "SP SYSOP @ MYBBS < N9CALL $R002F-MYBBS\nRe: SUBSCRIBE LIST\nTo: sysop@MYBBS\n"
      "Date: Tue, 14 Mar 95 15:02:00 GMT\nMessage-ID: <R002F-MYBBS>\nFrom: N9CALL@BBS7\n"
      "Subject: Re: SUBSCRIBE LIST\n\n/EX\n"
      // Something else, cut short.
      "SP N1CALL @ BBS1 < N9CALL\nHello\nText\n");
  const std::vector<check::OutputRecord> records = check::read_output_file("out.imp");
  std::vector<OutputKind> kinds;
  for (const check::OutputRecord& record : records) kinds.push_back(record.kind);
  EXPECT_EQ((std::vector<OutputKind>{OutputKind::kCopy, OutputKind::kRelayCopy, OutputKind::kCopy,
                                     OutputKind::kNotice, OutputKind::kServiceReply,
                                     OutputKind::kSysopForward, OutputKind::kOther}),
            kinds);
  ASSERT_EQ(7U, records.size());
  EXPECT_EQ("KIVOR@BBS3", records[1].relay_to);
  // N1CALL, N2CALL@BBS1, N9CALL, N5CALL, N6CALL: the exploders, the end
  // marker and the option are no members.
  EXPECT_EQ(5, records[1].relay_members);
  EXPECT_EQ((std::vector<std::string>{"N1CALL", "N2CALL@BBS1", "N9CALL", "N5CALL", "N6CALL"}),
            records[1].relay_addresses);
  EXPECT_EQ("N2CALL@BBS1", records[0].recipient);
  EXPECT_EQ("SYSOP@BBS5", records[2].recipient);
  EXPECT_TRUE(check::read_output_file("missing.imp").empty());
}

TEST_F(OutputRecordsTest, RelayCopyWithoutMembers) {
  write_dos("out.imp",
            "SB KIVOR @ BBS3 < N9CALL $R0001-MYBBS\nNet\nR:950314/1502 65537@BBS7 $:R0001-MYBBS\n"
            "To: KIVOR@BBS3\nResent-Sender: LIST@MYBBS (date)\n\n/EX\n");
  const std::vector<check::OutputRecord> records = check::read_output_file("out.imp");
  ASSERT_EQ(1U, records.size());
  EXPECT_EQ(OutputKind::kRelayCopy, records[0].kind);
  EXPECT_EQ("KIVOR@BBS3", records[0].relay_to);
  EXPECT_EQ(0, records[0].relay_members);
}

}  // namespace
}  // namespace vortash
