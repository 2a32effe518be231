// vortash-check edit: the list edited in a copy by a fake editor (a shell
// script that changes the file it is given), checked, and put in place; the
// answers to its question come from a file, as from a sysop at the terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "check/command_line.h"
#include "check/edit.h"
#include "run/run_lock.h"
#include "support/format.h"
#include "testing/bbs_dir.h"
#include "testing/streams.h"

namespace vortash {
namespace {

namespace fs = std::filesystem;

class EditTest : public testing::BbsDir {
 protected:
  void SetUp() override {
    BbsDir::SetUp();
    fs::create_directory("tmp");
    setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
    unsetenv("EDITOR");
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    in_ = std::tmpfile();
  }
  void TearDown() override {
    unsetenv("VISUAL");
    unsetenv("TMPDIR");
    std::fclose(out_);
    std::fclose(err_);
    std::fclose(in_);
    BbsDir::TearDown();
  }

  // Makes the shell script `body` the editor; "$1" is the file it edits.
  void editor(const std::string& body) {
    write_raw("editor.sh", "#!/bin/sh\n" + body + "\n");
    fs::permissions("editor.sh", fs::perms::owner_all);
    setenv("VISUAL", (dir_ + "/editor.sh").c_str(), 1);
  }

  // Runs `vortash-check edit LIST` with `answers` as its input.
  int edit(const std::string& list, const std::string& answers = "") {
    std::rewind(in_);
    EXPECT_EQ(0, ftruncate(fileno(in_), 0));
    std::fputs(answers.c_str(), in_);
    std::fflush(in_);
    std::rewind(in_);
    const int status = check::run_check({"vortash-check", "edit", list}, out_, err_, in_);
    out = testing::take_stream_text(out_);
    err = testing::take_stream_text(err_);
    return status;
  }

  std::string out;
  std::string err;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  std::FILE* in_ = nullptr;
};

// A clean edit is put in place with the list's own line ends and access
// rights, at the target of a link, and nothing of the edit is left behind.
TEST_F(EditTest, ACleanEditIsPutInPlace) {
  struct Case {
    std::string list;     // the argument
    std::string before;   // the list's bytes
    std::string script;   // the editor
    std::string after;    // the list's bytes afterwards
  };
  const std::vector<Case> cases = {
      {"NET", "# NET\r\nN1CALL\r\n", "printf 'N2CALL@N2BBS\\r\\n' >> \"$1\"",
       "# NET\r\nN1CALL\r\nN2CALL@N2BBS\r\n"},
      // An editor that writes Unix line ends into a DOS list: the list stays DOS.
      {"sys/NET.dst", "# NET\r\nN1CALL\r\n",
       "sed -i 's/\\r$//' \"$1\" && printf 'N3CALL\\n' >> \"$1\"",
       "# NET\r\nN1CALL\r\nN3CALL\r\n"},
      // A list kept with Unix line ends keeps them.
      {"sys/NET.dst", "# NET\nN1CALL\n", "sed -i 's/^N1CALL$/N1CALL@N1BBS/' \"$1\"",
       "# NET\nN1CALL@N1BBS\n"},
      // A new list.
      {"sys/NEW.dst", "", "printf 'N1CALL\\r\\n' > \"$1\"", "N1CALL\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    fs::remove_all("sys");
    fs::create_directory("sys");
    const std::string path = check::edited_list_path(c.list);
    if (!c.before.empty()) {
      write_raw(path, c.before);
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    editor(c.script);
    EXPECT_EQ(0, edit(c.list));
    EXPECT_EQ(path + ": saved\n", out);
    EXPECT_EQ("", err);
    EXPECT_EQ(c.after, read_raw(path));
    if (!c.before.empty()) {
      EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                fs::status(path).permissions() & fs::perms::all);
    }
    EXPECT_FALSE(exists(path.substr(0, path.size() - 1) + "$"));
    EXPECT_TRUE(fs::is_empty("tmp"));
  }

  // A list that is a link: the link stays, its target changes.
  fs::create_directory("shared");
  write_raw("shared/net-members", "N1CALL\r\n");
  fs::create_symlink("../shared/net-members", "sys/NET.dst");
  editor("printf 'N2CALL\\r\\n' >> \"$1\"");
  EXPECT_EQ(0, edit("NET"));
  EXPECT_TRUE(fs::is_symlink("sys/NET.dst"));
  EXPECT_EQ("N1CALL\r\nN2CALL\r\n", read_raw("shared/net-members"));

  // An editor that changes nothing leaves the list alone.
  editor("true");
  EXPECT_EQ(0, edit("NET"));
  EXPECT_EQ("sys/NET.dst: unchanged\n", out);
}

// An edit the checks find fault with is shown, and the sysop edits again,
// saves anyway or quits; the end of the input quits.
TEST_F(EditTest, AnEditThatFailsTheCheckAsksAgain) {
  const std::string list = "# NET\r\nN1CALL\r\n";
  const std::string finding =
      "sys/NET.dst:3: blank-in-entry: the blank before DDBBS ends the entry at N4DDD: DDBBS is "
      "taken for free text, and the copy goes to the local name N4DDD\n";
  const std::string question =
      "sys/NET.dst: 1 finding above. (e)dit again, (s)ave anyway, or (q)uit without saving? ";
  // The first edit writes the mistake; a second one, if asked for, mends it.
  const std::string script =
      "if [ -f edited-once ]; then sed -i 's/^N4DDD DDBBS/N4DDD@DDBBS/' \"$1\"; "
      "else printf 'N4DDD DDBBS\\r\\n' >> \"$1\"; touch edited-once; fi";
  struct Case {
    std::string answers;
    int status;
    std::string out;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"e\n", 0, finding + question + "sys/NET.dst: saved\n", list + "N4DDD@DDBBS\r\n"},
      {"s\n", 0, finding + question + "sys/NET.dst: saved\n", list + "N4DDD DDBBS\r\n"},
      {"Q\n", 1, finding + question + "sys/NET.dst: unchanged\n", list},
      {"", 1, finding + question + "\nsys/NET.dst: unchanged\n", list},
      {"maybe\nq\n", 1, finding + question + question + "sys/NET.dst: unchanged\n", list},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    write_raw("sys/NET.dst", list);
    fs::remove("edited-once");
    editor(script);
    EXPECT_EQ(c.status, edit("NET", c.answers));
    EXPECT_EQ(c.out, out);
    EXPECT_EQ("", err);
    EXPECT_EQ(c.after, read_raw("sys/NET.dst"));
    EXPECT_TRUE(fs::is_empty("tmp"));
  }

  // A failing editor changes nothing.
  editor("printf 'N9CALL\\r\\n' >> \"$1\"; exit 3");
  EXPECT_EQ(1, edit("NET"));
  EXPECT_EQ("vortash-check: edit: the editor " + dir_ + "/editor.sh ended with status 3: "
            "sys/NET.dst is unchanged\n",
            err);
  EXPECT_EQ(list, read_raw("sys/NET.dst"));
}

// The edit holds the run lock while the editor runs, and does not start
// while a run holds it.
TEST_F(EditTest, TheRunLockGuardsTheEdit) {
  write_raw("sys/NET.dst", "N1CALL\r\n");
  // flock(1) takes the lock the way the exploder does; -n does not wait.
  editor("if flock -n sys/KivorBID.lck true; then echo free > lock-state; "
         "else echo held > lock-state; fi; printf 'N2CALL\\r\\n' >> \"$1\"");
  EXPECT_EQ(0, edit("NET"));
  EXPECT_EQ("held\n", read_raw("lock-state"));

  fs::remove("lock-state");
  RunLock run;
  ASSERT_TRUE(run.acquire("sys/KivorBID.lck").ok());
  check::EditRequest request;
  request.list = "NET";
  request.out = out_;
  request.lock_patience = std::chrono::milliseconds(100);
  set_report_stream(err_);
  EXPECT_EQ(2, check::run_edit(request));
  EXPECT_EQ("", testing::take_stream_text(out_));
  EXPECT_EQ(
      "Waiting for the run lock sys/KivorBID.lck, held by a run or by vortash-check edit\n"
      "Could not lock sys/KivorBID.lck\n\n"
      "vortash-check: edit: the list was not opened\n",
      testing::take_stream_text(err_));
  EXPECT_FALSE(exists("lock-state"));
  EXPECT_EQ("N1CALL\r\nN2CALL\r\n", read_raw("sys/NET.dst"));
}

TEST_F(EditTest, WhichFilesAnEditUses) {
  EXPECT_EQ("sys/NET.dst", check::edited_list_path("NET"));
  EXPECT_EQ("lists/net.DST", check::edited_list_path("lists/net.DST"));
  EXPECT_EQ("sys/KivorBID.lck", check::edit_lock_path("sys/NET.dst"));
  EXPECT_EQ("KivorBID.lck", check::edit_lock_path("NET.dst"));
  // In server mode the counter file, and its lock, stand in LOG/ beside FWD/.
  fs::create_directories("bbs/FWD");
  EXPECT_EQ("bbs/FWD/KivorBID.lck", check::edit_lock_path("bbs/FWD/NET.dst"));
  fs::create_directories("bbs/LOG");
  EXPECT_EQ("bbs/LOG/KivorBID.lck", check::edit_lock_path("bbs/FWD/NET.dst"));

  unsetenv("VISUAL");
  EXPECT_EQ("vi", check::editor_command());
  setenv("EDITOR", "nano -w", 1);
  EXPECT_EQ("nano -w", check::editor_command());
  setenv("VISUAL", "emacs -nw", 1);
  EXPECT_EQ("emacs -nw", check::editor_command());
  unsetenv("EDITOR");

  EXPECT_EQ(2, check::run_check({"vortash-check", "edit"}, out_, err_, in_));
  EXPECT_TRUE(testing::take_stream_text(err_).starts_with(
      "vortash-check: edit takes one list file or list name\nusage: "));
}

}  // namespace
}  // namespace vortash
