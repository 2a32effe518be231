/*
 * Each test writes exact bytes to a temporary file, reopens it through DosFile and reads it with
 * read_bounded_line until the result says the end was reached. Return value and stored text are
 * checked together after most calls, since a last line without a line feed fills line_ and still
 * returns 0.
 */
#include "support/line_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace vortash {
namespace {

// A recipient source on disk, byte for byte, opened for reading.
class LineReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vortash-lines-XXXXXX").string();
    // mkstemp writes the chosen name over the X's in place, so the path is taken from the pattern
    // after the call.
    ASSERT_NE(-1, mkstemp(pattern.data()));
    path_ = pattern;
  }
  void TearDown() override {
    in_.close();
    std::filesystem::remove(path_);
  }

  void open_with(const std::string& bytes) {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ASSERT_TRUE(in_.open(path_, OpenMode::kRead));
  }

  std::string path_;
  DosFile in_;
  std::string line_;
};

TEST_F(LineReaderTest, LongLineIsCutAndTheRestDropped) {
  // A size of 513 stores at most 512 characters. The same call also consumes the other 88 and the
  // line end, or the second read would return the tail of the x's.
  open_with(std::string(600, 'x') + "\r\nN1CALL@N0XBBS\r\n");
  EXPECT_EQ(1, read_bounded_line(line_, 513, in_));
  EXPECT_EQ(std::string(512, 'x'), line_);
  EXPECT_EQ(1, read_bounded_line(line_, 513, in_));
  EXPECT_EQ("N1CALL@N0XBBS", line_);
  EXPECT_EQ(0, read_bounded_line(line_, 513, in_));
  EXPECT_EQ("", line_);
}

TEST_F(LineReaderTest, LinesAtTheLimit) {
  open_with(std::string(512, 'a') + "\n" + std::string(513, 'b') + "\n");
  // Starts out true, so that the first check shows the call itself clears the flag when 512
  // characters fit exactly.
  bool dropped = true;
  EXPECT_EQ(1, read_bounded_line(line_, 513, in_, &dropped));
  EXPECT_EQ(std::string(512, 'a'), line_);
  EXPECT_FALSE(dropped);
  EXPECT_EQ(1, read_bounded_line(line_, 513, in_, &dropped));
  EXPECT_EQ(std::string(512, 'b'), line_);
  EXPECT_TRUE(dropped);
}

TEST_F(LineReaderTest, EmptyLineAndLastLineWithoutLineFeed) {
  open_with("\r\n\nN2CALL");
  EXPECT_EQ(1, read_bounded_line(line_, 513, in_));
  EXPECT_EQ("", line_);
  EXPECT_EQ(1, read_bounded_line(line_, 513, in_));
  EXPECT_EQ("", line_);
  // The last line is stored but reported like the end of the file.
  EXPECT_EQ(0, read_bounded_line(line_, 513, in_));
  EXPECT_EQ("N2CALL", line_);
  EXPECT_EQ(0, read_bounded_line(line_, 513, in_));
  EXPECT_EQ("", line_);
}

TEST_F(LineReaderTest, SizeOneStoresNothingButStillWalksLines) {
  // Size 1 leaves room for no character, so the return values alone show the progress through the
  // lines.
  open_with("abc\ndef\n\x1A" "ghi\n");
  EXPECT_EQ(1, read_bounded_line(line_, 1, in_));
  EXPECT_EQ("", line_);
  EXPECT_EQ(1, read_bounded_line(line_, 1, in_));
  // A Ctrl-Z is dropped; the line after it is read.
  EXPECT_EQ(1, read_bounded_line(line_, 1, in_));
  EXPECT_EQ(0, read_bounded_line(line_, 1, in_));
}

}  // namespace
}  // namespace vortash
