// The progress record's file: its two slots as written and read back, a slot
// half written, and which slot a run trusts.
#include "run/progress.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/temp_dir.h"

namespace vortash {
namespace {

// The values are chosen to strain the text form: 65535 is the largest number 16 bits hold, and the
// log path carries blanks and a percent sign, which a format splitting at blanks or escaping with
// % must bring back unchanged. reply_log and done keep the values a new ProgressPoint has.
ProgressPoint sample_point() {
  ProgressPoint point;
  point.offset = 4680;
  point.digest = 0x0123456789abcdefULL;
  point.record = 41;
  point.counter = 65535;
  point.ofil = FileIdentity{2049, 131078, 12345, true};
  point.started = true;
  point.log_path = "./logs with blanks/NET 100%.log";
  point.log = FileIdentity{2049, 17, 0, true};
  point.rename.copy_path = "sys/OPEN.ds$";
  point.rename.list_path = "sys/OPEN.dst";
  point.rename.copy = FileIdentity{2049, 99, 61, true};
  return point;
}

// File identities go through same_file with the size checked beside it. reply_log is compared by
// exists alone and rename.copy by size alone, so a difference in their other parts passes
// unnoticed here.
void expect_same(const ProgressPoint& a, const ProgressPoint& b) {
  EXPECT_EQ(a.offset, b.offset);
  EXPECT_EQ(a.digest, b.digest);
  EXPECT_EQ(a.record, b.record);
  EXPECT_EQ(a.counter, b.counter);
  EXPECT_TRUE(a.ofil.same_file(b.ofil) && a.ofil.size == b.ofil.size);
  EXPECT_EQ(a.reply_log.exists, b.reply_log.exists);
  EXPECT_EQ(a.started, b.started);
  EXPECT_EQ(a.log_path, b.log_path);
  EXPECT_TRUE(a.log.same_file(b.log) && a.log.size == b.log.size);
  EXPECT_EQ(a.rename.copy_path, b.rename.copy_path);
  EXPECT_EQ(a.rename.list_path, b.rename.list_path);
  EXPECT_EQ(a.rename.copy.size, b.rename.copy.size);
  EXPECT_EQ(a.done, b.done);
}

TEST(ProgressSlotTest, ReadsBackWhatWasWrittenAndRefusesAnyOtherText) {
  const std::string text = encode_progress_slot('B', sample_point(), "boot-1");
  char slot = 0;
  ProgressPoint point;
  std::string boot;
  ASSERT_TRUE(decode_progress_slot(text, slot, point, boot)) << text;
  EXPECT_EQ('B', slot);
  EXPECT_EQ("boot-1", boot);
  expect_same(sample_point(), point);
  // The padding of the file's slot and its line end are no part of it.
  EXPECT_TRUE(decode_progress_slot(text.substr(0, text.size() - 1) + "      \n", slot, point, boot));

  // A slot written in part, or changed in any byte, is no slot.
  EXPECT_FALSE(decode_progress_slot(text.substr(0, text.size() / 2), slot, point, boot));
  // "offset=" is seven characters long, so find plus 7 lands on the first digit and 4680 becomes
  // 5680. That is still a well-formed number, so decoding has to notice the change by more than
  // the shape of the field.
  std::string changed = text;
  changed[changed.find("offset=4680") + 7] = '5';
  EXPECT_FALSE(decode_progress_slot(changed, slot, point, boot));
  EXPECT_FALSE(decode_progress_slot("", slot, point, boot));
}

TEST(ProgressSlotTest, LatestPointIsTrustedOnlySinceTheMachineStarted) {
  // The record numbers 3 and 9 tell which of the two points was returned.
  ProgressSlots slots;
  ProgressPoint checkpoint;
  checkpoint.record = 3;
  ProgressPoint latest;
  latest.record = 9;
  slots.checkpoint = checkpoint;
  slots.latest = latest;
  slots.latest_boot_id = "boot-1";
  EXPECT_EQ(9, trusted_point(slots, "boot-1")->record);
  EXPECT_EQ(3, trusted_point(slots, "boot-2")->record) << "after a restart only the checkpoint counts";
  EXPECT_EQ(3, trusted_point(slots, "")->record) << "a boot id that cannot be read proves nothing";
  // With another boot id the latest point does not count, and now there is no checkpoint to fall
  // back to, so the result is empty.
  slots.checkpoint.reset();
  EXPECT_FALSE(trusted_point(slots, "boot-2").has_value());
}

TEST(ProgressFileTest, HoldsTheCheckpointAndTheLatestPoint) {
  testing::TempDir dir("vortash-progress");
  ASSERT_FALSE(dir.path().empty());
  const std::string path = (dir.path() / "KivorBID.pos").string();
  EXPECT_EQ("sys/KivorBID.pos", progress_path("sys/KivorBID.nr"));

  // The file does not exist yet: the slots come back empty and the reason arrives through the
  // error pointer.
  int error = 0;
  EXPECT_FALSE(read_progress(path, &error).checkpoint.has_value());
  EXPECT_EQ(ENOENT, error);

  ProgressFile file;
  ASSERT_TRUE(file.open(path, "boot-1"));
  ProgressPoint first;
  first.record = 2;
  ASSERT_TRUE(file.write_checkpoint(first));
  ASSERT_TRUE(file.write_latest(sample_point()));
  file.close();
  // One page: the two slots, each in a part of its own.
  EXPECT_EQ(4096U, std::filesystem::file_size(path));

  // A plain read by path, after the writer has closed, must find both slots: the second write may
  // not disturb the first.
  const ProgressSlots slots = read_progress(path);
  ASSERT_TRUE(slots.checkpoint.has_value());
  ASSERT_TRUE(slots.latest.has_value());
  EXPECT_EQ(2, slots.checkpoint->record);
  expect_same(sample_point(), *slots.latest);
  EXPECT_EQ("boot-1", slots.latest_boot_id);

  // The same object is opened again after close, now on a file that already holds points.
  ASSERT_TRUE(file.open(path, "boot-1"));
  EXPECT_TRUE(file.remove());
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace vortash
