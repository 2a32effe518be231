#include "support/record_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/temp_dir.h"

namespace vortash {
namespace {

namespace fs = std::filesystem;

// While it lives, no file this process writes may grow beyond `limit` bytes:
// a write past it fails as on a full file system.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*saved_handler_)(int) = nullptr;
};

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
    path_ = (dir_ / "vortash.imp").string();
  }

  void put(const std::string& bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    out << bytes;
  }
  std::string bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  testing::TempDir temp_{"vortash-records"};
  fs::path dir_;
  std::string path_;
};

const std::string kOld = "OLD\r\n/EX\r\n";

TEST_F(RecordFileTest, RecordsReachTheFileAsDosTextAtTheFlush) {
  put(kOld);
  RecordFile out;
  ASSERT_TRUE(out.open(path_));
  EXPECT_EQ(path_, out.path());
  out.write("S N1CALL\nbody\n");
  out.write("/EX\n");
  EXPECT_TRUE(out.end_record());
  out.write("S N2CALL\n/EX\n");
  EXPECT_TRUE(out.end_record());
  EXPECT_EQ(kOld, bytes()) << "records are gathered in memory";
  EXPECT_TRUE(out.flush());
  EXPECT_EQ(kOld + "S N1CALL\r\nbody\r\n/EX\r\nS N2CALL\r\n/EX\r\n", bytes());
  EXPECT_TRUE(out.close());
}

TEST_F(RecordFileTest, DirectoryIsNoOutputFile) {
  fs::create_directory(path_);
  RecordFile out;
  EXPECT_FALSE(out.open(path_));
  EXPECT_FALSE(out.is_open());
}

// Whatever the write that fails, the file ends with the last record that
// reached it whole; later writes are dropped.
TEST_F(RecordFileTest, FailedWriteCutsBackToTheLastWholeRecord) {
  struct Case {
    const char* name;
    std::size_t record_size;  // each of three records, line end included
    std::size_t room;         // bytes the file may grow by
    std::size_t whole;        // records expected in the file afterwards
  };
  const Case cases[] = {
      {"second record cut", 30, 50, 1},
      {"first record cut", 30, 20, 0},
      {"record larger than a block, written in pieces", 100000, 150000, 1},
      {"no room at all", 30, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path_);
    put(kOld);
    const std::string record = std::string(c.record_size - 1, 'x') + "\n";
    const std::string on_disk = std::string(c.record_size - 1, 'x') + "\r\n";
    {
      FileSizeLimit limit(kOld.size() + c.room);
      RecordFile out;
      ASSERT_TRUE(out.open(path_));
      bool ok = true;
      for (int i = 0; i < 3; ++i) {
        out.write(record);
        ok = out.end_record() && ok;
      }
      ok = out.flush() && ok;
      EXPECT_FALSE(ok);
      EXPECT_TRUE(out.failed());
      out.write("dropped\n");
      EXPECT_FALSE(out.close());
    }
    std::string expected = kOld;
    for (std::size_t i = 0; i < c.whole; ++i) expected += on_disk;
    EXPECT_EQ(expected.size(), bytes().size());
    EXPECT_EQ(expected, bytes());
  }
}

// A record that another program appended after this writer's last write is
// never cut away.
TEST_F(RecordFileTest, NoCutWhenAnotherProgramAppendedMeanwhile) {
  RecordFile out;
  ASSERT_TRUE(out.open(path_));
  out.write("S N1CALL\n/EX\n");
  ASSERT_TRUE(out.end_record());
  ASSERT_TRUE(out.flush());
  put("BBS\r\n");
  {
    FileSizeLimit limit(bytes().size() + 10);
    out.write(std::string(40, 'y') + "\n");
    EXPECT_FALSE(out.end_record() && out.flush());
  }
  EXPECT_EQ("S N1CALL\r\n/EX\r\nBBS\r\n" + std::string(10, 'y'), bytes());
}

}  // namespace
}  // namespace vortash
