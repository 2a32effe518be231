// The progress record's file: a slot as written and read back, a slot half
// written, and which of the two slots a run trusts.
#include "run/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/digest.h"
#include "support/format.h"
#include "support/import_lock.h"
#include "testing/temp_dir.h"

namespace vortash {
namespace {

ProgressPoint sample_point() {
  ProgressPoint point;
  point.sequence = 7;
  point.offset = 4680;
  point.digest = 0x0123456789abcdefULL;
  point.record = 41;
  point.counter = 65535;
  point.ofil = FileIdentity{2049, 131078, 12345, true};
  point.started = true;
  point.logs.push_back(LoggedFile{"./logs, with blanks/NET 100%.log", FileIdentity{2049, 17, 0, true}});
  point.logs.push_back(LoggedFile{"./NEW.log", FileIdentity{}});
  point.rename.copy_path = "sys/OPEN.ds$";
  point.rename.list_path = "sys/OPEN.dst";
  point.rename.copy = FileIdentity{2049, 99, 61, true};
  return point;
}

void expect_same(const ProgressPoint& a, const ProgressPoint& b) {
  EXPECT_EQ(a.sequence, b.sequence);
  EXPECT_EQ(a.offset, b.offset);
  EXPECT_EQ(a.digest, b.digest);
  EXPECT_EQ(a.record, b.record);
  EXPECT_EQ(a.counter, b.counter);
  EXPECT_TRUE(a.ofil.same_file(b.ofil) && a.ofil.size == b.ofil.size);
  EXPECT_EQ(a.reply_log.exists, b.reply_log.exists);
  EXPECT_EQ(a.started, b.started);
  ASSERT_EQ(a.logs.size(), b.logs.size());
  for (std::size_t i = 0; i < a.logs.size(); ++i) {
    EXPECT_EQ(a.logs[i].path, b.logs[i].path);
    EXPECT_EQ(a.logs[i].identity.exists, b.logs[i].identity.exists);
    EXPECT_EQ(a.logs[i].identity.inode, b.logs[i].identity.inode);
    EXPECT_EQ(a.logs[i].identity.size, b.logs[i].identity.size);
  }
  EXPECT_EQ(a.rename.copy_path, b.rename.copy_path);
  EXPECT_EQ(a.rename.list_path, b.rename.list_path);
  EXPECT_EQ(a.rename.copy.size, b.rename.copy.size);
  EXPECT_EQ(a.done, b.done);
}

TEST(ProgressSlotTest, ReadsBackWhatWasWrittenAndRefusesAnyOtherText) {
  const std::string text = encode_progress_slot('B', sample_point());
  char slot = 0;
  ProgressPoint point;
  ASSERT_TRUE(decode_progress_slot(text, slot, point)) << text;
  EXPECT_EQ('B', slot);
  expect_same(sample_point(), point);
  // The padding of the file's slot and its line end are no part of it.
  EXPECT_TRUE(decode_progress_slot(text.substr(0, text.size() - 1) + "      \n", slot, point));

  // A slot written in part, or changed in any byte, is no slot.
  EXPECT_FALSE(decode_progress_slot(text.substr(0, text.size() / 2), slot, point));
  std::string changed = text;
  changed[changed.find("offset=4680") + 7] = '5';
  EXPECT_FALSE(decode_progress_slot(changed, slot, point));
  EXPECT_FALSE(decode_progress_slot("", slot, point));
}

// Checkpoints take turns in the two slots; the newer whole one counts, so a
// slot torn by a power cut leaves the one before it in force.
TEST(ProgressFileTest, NewerWholeSlotCounts) {
  testing::TempDir dir("vortash-progress");
  ASSERT_FALSE(dir.path().empty());
  const std::string path = (dir.path() / "KivorBID.pos").string();
  EXPECT_EQ("sys/KivorBID.pos", progress_path("sys/KivorBID.nr"));

  int error = 0;
  EXPECT_FALSE(read_progress(path, &error).has_value());
  EXPECT_EQ(ENOENT, error);

  ProgressFile file;
  ASSERT_TRUE(file.open(path, 4));
  ProgressPoint point = sample_point();
  point.record = 2;
  ASSERT_TRUE(file.write_checkpoint(point));  // sequence 5, slot A
  point.record = 3;
  ASSERT_TRUE(file.write_checkpoint(point));  // sequence 6, slot B
  file.close();
  EXPECT_EQ(2 * ProgressFile::kSlotSize, std::filesystem::file_size(path));
  // A checkpoint too large for its slot moves past the other slot.
  for (int i = 0; i < 100; ++i) point.logs.push_back(LoggedFile{"./LIST" + std::to_string(i) + ".log", {}});
  point.record = 4;
  ASSERT_TRUE(file.open(path, 6));
  ASSERT_TRUE(file.write_checkpoint(point));  // sequence 7, slot A, moved
  point.record = 5;
  point.logs.resize(1);
  ASSERT_TRUE(file.write_checkpoint(point));  // sequence 8, slot B, in place
  file.close();
  EXPECT_LT(2 * ProgressFile::kSlotSize, std::filesystem::file_size(path));
  ASSERT_TRUE(read_progress(path).has_value());
  EXPECT_EQ(5, read_progress(path)->record);
  std::optional<ProgressPoint> read = read_progress(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(5, read->record);
  EXPECT_EQ(8U, read->sequence);

  // Slot B torn: slot A's checkpoint, where it moved, is the one in force.
  {
    std::fstream torn(path, std::ios::in | std::ios::out | std::ios::binary);
    torn.seekp(static_cast<std::streamoff>(ProgressFile::kSlotSize + 40));
    torn.write("\0\0\0\0", 4);
  }
  read = read_progress(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(4, read->record);

  // A point too large for a slot is refused before anything is written.
  for (int i = 0; i < 5000; ++i) point.logs.push_back(LoggedFile{"./LIST" + std::to_string(i) + ".log", {}});
  EXPECT_FALSE(ProgressFile::fits(point));
}

// A progress file that a release before the blocks left: a run cut short by
// it goes on from its latest point when that was written in this boot, else
// from its checkpoint.
TEST(ProgressFileTest, EarlierReleasesSlotsAreRead) {
  testing::TempDir dir("vortash-progress");
  ASSERT_FALSE(dir.path().empty());
  const std::string path = (dir.path() / "KivorBID.pos").string();
  const auto slot = [](char name, long record, const std::string& boot) {
    const std::string body = format_text(
        "VORTASH-PROGRESS %c record=%ld offset=0 digest=%016llx counter=7 ofil=- reply=- started=1 "
        "log=2049:17:40 logpath=./NET.log from= to= copy=- done=0 boot=%s",
        name, record, static_cast<unsigned long long>(kDigestStart), boot.c_str());
    return format_text("%s sum=%016llx\r\n", body.c_str(),
                       static_cast<unsigned long long>(digest_bytes(kDigestStart, body)));
  };
  const struct {
    std::string boot;
    long record;
  } cases[] = {{current_boot_id(), 5}, {"an-earlier-boot", 2}};
  for (const auto& c : cases) {
    std::ofstream(path, std::ios::binary) << slot('A', 2, "x") << slot('B', 5, c.boot);
    const std::optional<ProgressPoint> read = read_progress(path);
    ASSERT_TRUE(read.has_value()) << c.boot;
    EXPECT_EQ(c.record, read->record) << c.boot;
    EXPECT_EQ(7, read->counter);
    ASSERT_EQ(1U, read->logs.size()) << "the list log of the record begun is cut back";
    EXPECT_EQ("./NET.log", read->logs[0].path);
    EXPECT_EQ(40, read->logs[0].identity.size);
  }
}

}  // namespace
}  // namespace vortash
