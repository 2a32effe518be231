/*
 * Feeds message texts to scan_message and checks what it leaves behind: the rewritten work file,
 * the log, the recipient file, the header facts and the position in the input. scan() opens the
 * streams, runs scan_message, passes its header to find_sender_home, and closes the streams before
 * reading the files back. The sender's home therefore rests on lines that the scan has collected.
 * append_signature is tested by itself on a work file that is already filled.
 */
#include "relay/header_scan.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/bbs_dir.h"

namespace vortash {
namespace {

class HeaderScanTest : public testing::BbsDir {
 protected:
  struct Result {
    std::string work;        // the message work file
    std::string log;         // the list log
    std::string recipients;  // the recipient work file
    std::string rest;        // what the input holds after the scan
    MessageContext ctx;
    MessageHeader header;    // what the scan learned
  };

  // Scans `message` (the lines after the subject line) as a message of `kind`.
  Result scan(MessageKind kind, const std::string& message) {
    write_dos("input", message);
    RunConfig config;
    config.hname = "N0XBBS.#NCA";
    Result result;
    MessageContext& ctx = result.ctx;
    ctx.kind = kind;
    DosFile input;
    EXPECT_TRUE(input.open("input", OpenMode::kRead));
    EXPECT_TRUE(ctx.work_file.open("vortash.tf1", OpenMode::kWriteUpdate));
    EXPECT_TRUE(ctx.log_file.open("log", OpenMode::kWrite));
    // A list takes its members from its own file, so the recipient file is opened for the other
    // kinds alone; for KIND_LIST `recipients` stays empty.
    if (kind != KIND_LIST) {
      EXPECT_TRUE(ctx.recipient_source.open("vortash.tf3", OpenMode::kWriteUpdate));
    }
    result.header = scan_message(config, ctx, input);
    find_sender_home(config, result.header);
    // Reads on from where the scan stopped. c is an int so that EOF differs from every byte value.
    for (int c = input.get(); c != EOF; c = input.get()) result.rest.push_back(static_cast<char>(c));
    // Closing comes before read_dos so that buffered text has reached the files.
    ctx.work_file.close();
    ctx.log_file.close();
    ctx.recipient_source.close();
    result.work = read_dos("vortash.tf1");
    result.log = read_dos("log");
    result.recipients = kind == KIND_LIST ? "" : read_dos("vortash.tf3");
    // A carried MID replaces the one pending before the message.
    mid_text_after = result.header.carried_mid.value_or(mid_text_before);
    return result;
  }

  // Stands for the MID pending before the message; a test sets it before scan(), which puts the
  // carried MID, or else this one, into mid_text_after.
  std::string mid_text_before;
  std::string mid_text_after;
};

TEST_F(HeaderScanTest, HeaderBlockIsRewrittenAndBodyCopied) {
  struct Case {
    const char* name;
    MessageKind kind;
    const char* message;
    const char* work;
  };
  // A line belongs to the header block when its first word has a colon or it begins with a blank.
  // So "Note: this is text" stays in it, but "To : c" opens the body because its first word is a
  // bare "To". One empty line is written before the first body line, even when no header line came
  // first; a record without a body gets none. A From: line must wait for the next line, which may
  // make it half of a pair, and the end line must still release it.
  const Case cases[] = {
      {"text without a colon opens the body", KIND_LIST, "Hello all\nbye\n/EX\n", "\nHello all\nbye\n"},
      {"blank and R: lines of the header block are dropped", KIND_LIST,
       "\nR:950101/0000 @:A.#B\nFrom: a@b\n\nR:950101/0001 @:C\nSubject: s\nbody\n/EX\n",
       "From: a@b\nSubject: s\n\nbody\n"},
      {"a word with a colon is a header line", KIND_LIST, "Note: this is text\nbody: x\n/EX\n",
       "Note: this is text\nbody: x\n"},
      {"a line beginning with a blank stays in the header block", KIND_LIST,
       "X-A: 1\n folded\nbody\n", "X-A: 1\n folded\n\nbody\n"},
      {"addressing headers get X- in the header block only", KIND_LIST,
       "to: a\nRESENT-TO: b\nMessage-ID: <m>\nbody\nTo: c\nMessage-ID: <n>\n/EX\n",
       "X-to: a\nX-RESENT-TO: b\nX-Message-ID: <m>\n\nbody\nTo: c\nMessage-ID: <n>\n"},
      {"R: and blank lines in the body are copied", KIND_RESEND, "body\n\nR:x\n/EX\n", "\nbody\n\nR:x\n"},
      {"r: is no routing line", KIND_LIST, "r: x y\n/EX\n", "r: x y\n"},
      {"a From: and To  : pair and the line after it disappear", KIND_LIST,
       "From: N1 at BBS\nTo  : N0XBBS\nwhatever\nSubject: s\nbody\n/EX\n", "Subject: s\n\nbody\n"},
      {"To with a single space makes no pair", KIND_LIST, "From: a@b\nTo : c\nbody\n/EX\n",
       "From: a@b\n\nTo : c\nbody\n"},
      {"a From: line directly before the end line", KIND_LIST, "From: a@b\n/EX\n", "From: a@b\n"},
      {"a blank line after the last header line", KIND_LIST, "From: a@b\n\ntext\n/EX\n",
       "From: a@b\n\ntext\n"},
      {"a record cut short by the end of the file", KIND_LIST, "From: a@b\nbody", "From: a@b\n\nbody"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.work, scan(c.kind, c.message).work) << c.name;
  }
}

TEST_F(HeaderScanTest, EveryLineOfTheRecordIsLoggedAndTheScanStopsAfterTheEndLine) {
  // Lines dropped from the work file are logged as well, as is the end line, here in small
  // letters. The next record must stay unread for the next scan.
  const Result result = scan(KIND_LIST, "From: a@b\nTo  : x\ny\nbody\n/ex\nSP NEXT < N1\n");
  EXPECT_EQ("From: a@b\nTo  : x\ny\nbody\n/ex\n", result.log);
  EXPECT_EQ("SP NEXT < N1\n", result.rest);
}

TEST_F(HeaderScanTest, FlagsRecordTheHeadersSeen) {
  // The first text line ends the header block, so the header names after it set no flag.
  Result none = scan(KIND_LIST, "text\nFrom: a@b\nSubject: s\nTo: c\n/EX\n");
  EXPECT_FALSE(none.header.from_seen || none.header.subject_seen || none.header.to_seen || none.header.reply_to_seen);
  // Names match in any case, and Resent-To: counts as a To: header.
  Result all = scan(KIND_LIST, "FROM: a@b\nreply-to: r@c\nsubject: s\nresent-to: d\n\nbody\n/EX\n");
  EXPECT_TRUE(all.header.from_seen && all.header.subject_seen && all.header.to_seen && all.header.reply_to_seen);
  // The first From: goes with its pair, so the sender line has to be the one that follows the
  // dropped lines.
  Result pair = scan(KIND_LIST, "From: a\nTo  : b\nc\nFrom: n1@bbs9\nbody\n/EX\n");
  EXPECT_TRUE(pair.header.from_seen);
  EXPECT_EQ("From: n1@bbs9\n", pair.header.sender_line);
}

TEST_F(HeaderScanTest, SenderHomeComesFromReplyToThenFromThenRoutingLine) {
  struct Case {
    const char* message;
    const char* sender_home;
  };
  // Reply-To: wins wherever it stands. The BBS is the text from "@" to the next blank, so
  // "<n1@bbs9>" gives "bbs9>". A From: line without "@" makes the sender local and keeps the
  // routing line from being used. Among several R: lines the last one counts, with or without a
  // colon after its "@".
  const Case cases[] = {
      {"R:950101/0000 @:BBS7.#AREA\nFrom: n1@BBS9.#X\nReply-To: n1@bbs8 (x)\nbody\n", "bbs8"},
      {"Reply-To: n1@bbs8\nFrom: n1@BBS9.#X\nbody\n", "bbs8"},
      {"From: n1@BBS9.#X\nReply-To: n1@bbs8\nbody\n", "bbs8"},
      {"R:950101/0000 @:BBS7.#AREA Z:1\nFrom: N1 <n1@bbs9>\nbody\n", "bbs9>"},
      {"R:950101/0000 @:BBS7.#AREA\nFrom: N1 at home\nbody\n", "N0XBBS.#NCA"},
      {"R:950101/0000 @:BBS7.#AREA\nR:950101/0000 @BBS6\nbody\n", "BBS6"},
      {"R:950101/0000 @:BBS7.#AREA\nbody\n", "BBS7.#AREA"},
      {"body\n", "N0XBBS.#NCA"},
      // Nothing names a BBS after the "@": the sender is taken as local.
      {"From: n1@ ::\nbody\n", "N0XBBS.#NCA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.sender_home, scan(KIND_LIST, c.message).header.sender_home) << c.message;
  }
}

TEST_F(HeaderScanTest, LastRoutingLineKeepsEightyCharacters) {
  // The line has 102 characters before its line end; "R:" and 78 of the x are kept.
  const std::string r_line = "R:" + std::string(100, 'x') + "\n";
  EXPECT_EQ(r_line.substr(0, 80), scan(KIND_LIST, r_line + "body\n").header.last_r_line);
}

TEST_F(HeaderScanTest, LongLinesAreHandledInPiecesOf512) {
  // 600 characters are read as 512 and 88. The second piece must follow the first without a line
  // end or another empty line between them.
  const std::string line(600, 'a');
  const Result result = scan(KIND_LIST, "Subject: s\n" + line + "\n/EX\n");
  EXPECT_EQ("Subject: s\n\n" + line + "\n", result.work);
}

TEST_F(HeaderScanTest, DirectMessageRecipientHeaderLineGoesToTheParser) {
  struct Case {
    const char* name;
    const char* message;
    const char* work;
    const char* recipients;
  };
  // The first To: line with words behind the exploder's address is parsed into one recipient a
  // line, together with the lines after it that begin with a blank or tab. Such a line gets X-
  // even in the body, where other To: lines stay as they are; once one is found, later ones give
  // no recipients. *NOXTO takes the captured lines out of the work file but is itself passed on as
  // an option.
  const Case cases[] = {
      {"header line and continuation lines", "From: a@b\nTo: KIVOR@N0XBBS N1CALL,\n N2CALL@BBS1\n\tN3CALL\nSubject: s\nbody\n/EX\n",
       "From: a@b\nX-To: KIVOR@N0XBBS N1CALL,\n N2CALL@BBS1\n\tN3CALL\nSubject: s\n\nbody\n",
       "N1CALL\nN2CALL@BBS1\nN3CALL\n"},
      {"*NOXTO hides the recipients", "To: kivor@x *NOXTO N1CALL\n N2CALL\nbody\n/EX\n", "\nbody\n",
       "*NOXTO\nN1CALL\nN2CALL\n"},
      {"the exploder alone is no recipient header line", "To: KIVOR@N0XBBS\n N1CALL\nbody\n/EX\n",
       "X-To: KIVOR@N0XBBS\n N1CALL\n\nbody\n", ""},
      {"found in the body", "Subject: s\ntext\nTo: KIVOR@X N1CALL\n N2CALL\nmore\n/EX\n",
       "Subject: s\n\ntext\nX-To: KIVOR@X N1CALL\n N2CALL\nmore\n", "N1CALL\nN2CALL\n"},
      {"a blank line does not end the capture", "To: KIVOR@X N1CALL\n\n N2CALL\nbody\n/EX\n",
       "X-To: KIVOR@X N1CALL\n N2CALL\n\nbody\n", "N1CALL\nN2CALL\n"},
      {"a second qualifying line is not parsed", "To: KIVOR@X N1CALL\nTo: KIVOR@X N2CALL\nbody\nTo: KIVOR@X N3\n/EX\n",
       "X-To: KIVOR@X N1CALL\nX-To: KIVOR@X N2CALL\n\nbody\nTo: KIVOR@X N3\n", "N1CALL\n"},
  };
  for (const Case& c : cases) {
    const Result result = scan(KIND_DIRECT, c.message);
    EXPECT_EQ(c.work, result.work) << c.name;
    EXPECT_EQ(c.recipients, result.recipients) << c.name;
  }
}

TEST_F(HeaderScanTest, RecipientHeaderLineCarriesAMid) {
  // "OLD" is pending before the scan; MYMID, taken from behind the "$", must replace it.
  mid_text_before = "OLD";
  scan(KIND_DIRECT, "To: KIVOR@X$MYMID N1CALL\nbody\n/EX\n");
  EXPECT_EQ("MYMID", mid_text_after);
}

TEST_F(HeaderScanTest, ListMessagesNeverLookForRecipients) {
  // The same lines would give recipients in a direct message. Here the To: line is renamed like
  // any addressing header and nothing is captured.
  const Result result = scan(KIND_LIST, "To: KIVOR@X N1CALL\n N2CALL\nbody\n/EX\n");
  EXPECT_EQ("X-To: KIVOR@X N1CALL\n N2CALL\n\nbody\n", result.work);
  EXPECT_FALSE(result.header.recipients_found);
}

TEST_F(HeaderScanTest, SignatureIsAppendedWhenPresent) {
  write_dos("sig", "-- \nN0XBBS list server\n");
  MessageContext ctx;
  ASSERT_TRUE(ctx.work_file.open("vortash.tf1", OpenMode::kWriteUpdate));
  ctx.work_file.write("\nbody\n");
  ctx.has_signature = true;
  ctx.signature_path = "sig";
  append_signature(ctx);
  // A signature file that does not exist adds nothing, so the work file still ends with the first
  // signature.
  ctx.signature_path = "missing";
  append_signature(ctx);
  ctx.work_file.close();
  EXPECT_EQ("\nbody\n-- \nN0XBBS list server\n", read_dos("vortash.tf1"));
}

}  // namespace
}  // namespace vortash
