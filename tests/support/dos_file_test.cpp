/*
 * Checks DosFile, OverwrittenFile and first_line_end against real files, comparing the text that
 * passes through them with the raw bytes on disk. The fixture helpers put_bytes and bytes use
 * binary stdio, so a conversion fault cannot cancel itself out in a round trip. Text written
 * through a DosFile is compared on disk only after close, while OverwrittenFile has to have its
 * text there when write returns.
 */
#include "support/dos_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vortash {
namespace {

namespace fs = std::filesystem;

// Gives each case a new empty directory and a path in it where no file exists yet, so a test
// starts from put_bytes or from no file at all.
class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // string and dir_ is taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "vortash-dos-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
    path_ = (dir_ / "file.txt").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Replaces the whole file without any conversion. A failed assertion here leaves only this
  // helper; the calling test goes on.
  void put_bytes(const std::string& bytes) const {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string bytes() const {
    std::string text;
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    // A marker keeps a file that is not there apart from an empty one, which gives "".
    if (f == nullptr) return "<missing>";
    // The value stays an int until it is compared: narrowed to a signed char first, byte 255 would
    // equal EOF and end the text early.
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
  }
  // Reads from the current position, not from the start, so a test that has already read or
  // written calls rewind first.
  static std::string read_all(DosFile& file) {
    std::string text;
    for (int c = file.get(); c != EOF; c = file.get()) text.push_back(static_cast<char>(c));
    return text;
  }
  static std::string high_bytes() {
    std::string text;
    for (int c = 128; c < 256; ++c) text.push_back(static_cast<char>(c));
    return text;
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(DosFileTest, ReadingDropsEveryCarriageReturn) {
  // Carriage returns stand before a line feed, doubled, inside a line and after the last line
  // feed, so folding CR LF pairs alone would not pass.
  put_bytes("SP N0CALL\r\nsubject\r\r\nA\rB\n\r");
  DosFile file;
  ASSERT_TRUE(file.open(path_, OpenMode::kRead));
  EXPECT_EQ("SP N0CALL\nsubject\nAB\n", read_all(file));
}

// A Ctrl-Z, as a DOS editor leaves it or a station sends it, is dropped like a
// CR: it never ends the file or hides the text after it.
TEST_F(DosFileTest, CtrlZIsDroppedAndReadingGoesOn) {
  put_bytes("one\r\ntw\x1A" "o\r\n\x1A\x1A" "three\r\n\x1A");
  DosFile file;
  ASSERT_TRUE(file.open(path_, OpenMode::kRead));
  EXPECT_EQ("one\ntwo\nthree\n", read_all(file));
  EXPECT_EQ(EOF, file.get());
  file.rewind();
  std::string piece;
  std::string pieces;
  while (file.read_piece(piece, 3)) pieces += piece + "|";
  // The limit counts characters after the dropping: "two" fills a piece of 3 and its line feed
  // comes alone in the next. The Ctrl-Z at the very end yields no extra empty piece.
  EXPECT_EQ("one|\n|two|\n|thr|ee\n|", pieces);
}

// The counter file is written over in place; a shorter text would leave the
// old one's tail, so it is refused and the file kept.
TEST_F(DosFileTest, OverwriteInPlaceNeverLeavesAnOldTail) {
  OverwrittenFile file;
  EXPECT_TRUE(file.write(path_, "41"));
  EXPECT_EQ("41", bytes());
  EXPECT_TRUE(file.write(path_, "42"));
  EXPECT_TRUE(file.write(path_, "100\n"));
  EXPECT_EQ("100\r\n", bytes());
  // "7" would take 1 byte where 5 stand ("100" with CR and LF), so nothing is written.
  EXPECT_FALSE(file.write(path_, "7"));
  EXPECT_EQ("100\r\n", bytes());
  // Replaced meanwhile (as a shorter number is, by a rename): the next write
  // finds the new file.
  fs::remove(path_);
  put_bytes("9");
  // Two bytes over the one byte of the new file are accepted. Measured against the 5 bytes of the
  // removed file they would be refused.
  EXPECT_TRUE(file.write(path_, "10"));
  EXPECT_EQ("10", bytes());
  fs::create_directory(dir_ / "sub");
  EXPECT_FALSE(file.write((dir_ / "sub").string(), "1"));
  EXPECT_FALSE(file.write((dir_ / "missing" / "x").string(), "1"));
}

TEST_F(DosFileTest, WritingTurnsLineFeedsIntoCrLf) {
  DosFile file;
  ASSERT_TRUE(file.open(path_, OpenMode::kWrite));
  file.write("one\ntwo\n\nthree");
  // An empty write adds nothing, and no write adds a line end of its own: "three" stays open until
  // the next call brings its line feed.
  file.write("");
  file.write("\n");
  EXPECT_TRUE(file.close());
  EXPECT_EQ("one\r\ntwo\r\n\r\nthree\r\n", bytes());
}

TEST_F(DosFileTest, FileSetToLfLineEndsWritesLineFeedsAlone) {
  DosFile file;
  file.set_line_end(LineEnd::kLf);
  ASSERT_TRUE(file.open(path_, OpenMode::kWrite));
  file.write("one\ntwo\n\nthree");
  EXPECT_TRUE(file.close());
  EXPECT_EQ("one\ntwo\n\nthree", bytes());
}

// Only the first line feed decides. A carriage return earlier in the line does not count, but one
// parted from the line feed by a Ctrl-Z does. Without a line feed, or without a file, the answer
// is kCrLf.
TEST_F(DosFileTest, FirstLineEndIsLfOnlyWhenItsLineFeedHasNoCarriageReturn) {
  const struct {
    const char* bytes;
    LineEnd line_end;
  } cases[] = {
      {"N1CALL\nN2CALL\r\n", LineEnd::kLf},
      {"\nN2CALL\r\n", LineEnd::kLf},
      {"N1\rCALL\n", LineEnd::kLf},
      {"N1CALL\r\nN2CALL\n", LineEnd::kCrLf},
      {"N1CALL\r\x1A\nN2CALL\n", LineEnd::kCrLf},
      {"N1CALL", LineEnd::kCrLf},
      {"", LineEnd::kCrLf},
  };
  for (const auto& c : cases) {
    put_bytes(c.bytes);
    EXPECT_EQ(c.line_end, first_line_end(path_)) << c.bytes;
  }
  EXPECT_EQ(LineEnd::kCrLf, first_line_end((dir_ / "missing").string()));
}

// A line over the limit comes in full pieces without a line feed, and only its last piece carries
// one: 600 characters at limit 255 give 255, 255 and 90 plus the line feed.
TEST_F(DosFileTest, PiecesOfALongLine) {
  put_bytes(std::string(600, 'x') + "\r\nnext\r\nend");
  const struct {
    std::size_t limit;
    std::vector<std::string> pieces;
  } cases[] = {
      {512, {std::string(512, 'x'), std::string(88, 'x') + "\n", "next\n", "end"}},
      {255, {std::string(255, 'x'), std::string(255, 'x'), std::string(90, 'x') + "\n", "next\n",
             "end"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    DosFile file;
    ASSERT_TRUE(file.open(path_, OpenMode::kRead));
    std::string piece;
    for (const std::string& expected : c.pieces) {
      ASSERT_TRUE(file.read_piece(piece, c.limit));
      EXPECT_EQ(expected, piece);
    }
    // At the end of the file the piece is emptied as well, so no text of the previous read remains
    // in it.
    EXPECT_FALSE(file.read_piece(piece, c.limit));
    EXPECT_EQ("", piece);
  }
}

TEST_F(DosFileTest, LineEndIsCountedAfterCarriageReturnRemoval) {
  // 511 characters, CR and LF: the line with its line feed fits in one piece of 512.
  put_bytes(std::string(511, 'y') + "\r\nz\n");
  DosFile file;
  ASSERT_TRUE(file.open(path_, OpenMode::kRead));
  std::string piece;
  // The line takes 513 bytes on disk. If the CR counted, the line feed would be pushed into a
  // second piece.
  ASSERT_TRUE(file.read_piece(piece, 512));
  EXPECT_EQ(std::string(511, 'y') + "\n", piece);
  EXPECT_TRUE(file.last_read_ended_line());
  ASSERT_TRUE(file.read_piece(piece, 512));
  EXPECT_EQ("z\n", piece);
}

TEST_F(DosFileTest, HighBytesPassUnchanged) {
  DosFile file;
  ASSERT_TRUE(file.open(path_, OpenMode::kWrite));
  file.write(high_bytes() + "\n");
  ASSERT_TRUE(file.close());
  EXPECT_EQ(high_bytes() + "\r\n", bytes());
  ASSERT_TRUE(file.open(path_, OpenMode::kRead));
  EXPECT_EQ(high_bytes() + "\n", read_all(file));
}

TEST_F(DosFileTest, UpdateModeReadsThenWrites) {
  put_bytes("line1\r\nline2\r\n");
  DosFile file;
  ASSERT_TRUE(file.open(path_, OpenMode::kReadUpdate));
  std::string piece;
  ASSERT_TRUE(file.read_piece(piece, 255));
  EXPECT_EQ("line1\n", piece);
  // Writing goes on where reading stopped.
  file.write("XX\n");
  ASSERT_TRUE(file.read_piece(piece, 255));
  // "XX" with CR and LF covers the four bytes "line" of the second line, which leaves "2" and its
  // line end. No seek or flush stands between reading and writing, so DosFile has to manage the
  // switch itself.
  EXPECT_EQ("2\n", piece);
  file.seek_end();
  file.write("tail\n");
  file.rewind();
  EXPECT_EQ("line1\nXX\n2\ntail\n", read_all(file));
  ASSERT_TRUE(file.close());
  EXPECT_EQ("line1\r\nXX\r\n2\r\ntail\r\n", bytes());
}

TEST_F(DosFileTest, OpenModes) {
  DosFile file;
  // Reading modes never create a file.
  EXPECT_FALSE(file.open(path_, OpenMode::kRead));
  EXPECT_FALSE(file.open(path_, OpenMode::kReadUpdate));
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ("<missing>", bytes());

  ASSERT_TRUE(file.open(path_, OpenMode::kAppend));
  file.write("a\n");
  ASSERT_TRUE(file.open(path_, OpenMode::kAppend));  // closes and reopens
  file.write("b\n");
  ASSERT_TRUE(file.close());
  EXPECT_EQ("a\r\nb\r\n", bytes());

  ASSERT_TRUE(file.open(path_, OpenMode::kWriteUpdate));
  // kWriteUpdate empties the file at the open, before anything is written.
  EXPECT_EQ("", bytes());
  file.write("c\n");
  file.rewind();
  EXPECT_EQ("c\n", read_all(file));
}

TEST_F(DosFileTest, FailedWritesAreRemembered) {
  DosFile closed;
  closed.write("x\n");
  EXPECT_TRUE(closed.failed());
  EXPECT_FALSE(closed.flush());

  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  DosFile full;
  // Opening /dev/full succeeds and writing to it fails for lack of space. The failure may stay
  // hidden in a buffer until the flush, and close still reports it afterwards.
  ASSERT_TRUE(full.open("/dev/full", OpenMode::kWrite));
  full.write(std::string(10000, 'x'));
  EXPECT_FALSE(full.flush());
  EXPECT_TRUE(full.failed());
  EXPECT_FALSE(full.close());
}

// A file read again from its start gives the same text, whether one read
// block held it whole (and it is served from memory) or not.
TEST_F(DosFileTest, RewindReadsTheSameTextAgain) {
  const std::string long_text = std::string(40000, 'x') + "\r\nend\r\n";
  for (const std::string& text : {std::string("a\r\nb\x1a\r\n"), std::string(), long_text}) {
    SCOPED_TRACE(text.size());
    put_bytes(text);
    DosFile file;
    ASSERT_TRUE(file.open(path_, OpenMode::kRead));
    const std::string first = read_all(file);
    file.rewind();
    EXPECT_EQ(first, read_all(file));
    // Rewound before the end, and moved to the end and back.
    file.rewind();
    // One character read leaves the position inside the text, or at the end when the text is
    // empty, before the next rewind.
    file.get();
    file.rewind();
    EXPECT_EQ(first, read_all(file));
    file.seek_end();
    EXPECT_EQ(EOF, file.get());
    file.rewind();
    EXPECT_EQ(first, read_all(file));
  }
}

TEST_F(DosFileTest, MovedFileKeepsItsStream) {
  put_bytes("abc\n");
  DosFile first;
  ASSERT_TRUE(first.open(path_, OpenMode::kRead));
  EXPECT_EQ('a', first.get());
  // The read position moves along with the stream: 'b' follows the 'a' read before the move. The
  // source then counts as closed, and reading it gives EOF.
  DosFile second(std::move(first));
  EXPECT_FALSE(first.is_open());
  EXPECT_EQ(EOF, first.get());
  EXPECT_EQ('b', second.get());
  DosFile third;
  third = std::move(second);
  EXPECT_EQ("c\n", read_all(third));
}

}  // namespace
}  // namespace vortash
