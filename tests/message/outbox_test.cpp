#include "message/outbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/temp_dir.h"

namespace vortash {
namespace {

namespace fs = std::filesystem;

class MessageTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
  }

  // The bytes a copy carries of the work file `text`, as MessageText writes them.
  std::string copied(const std::string& text, bool list_reply_to) {
    const std::string work_path = (dir_ / "vortash.tf1").string();
    const std::string out_path = (dir_ / "out").string();
    fs::remove(out_path);
    DosFile work;
    EXPECT_TRUE(work.open(work_path, OpenMode::kWriteUpdate));
    work.write(text);
    EXPECT_TRUE(work.flush());
    MessageText message_text;
    message_text.load(work);
    RecordFile out;
    EXPECT_TRUE(out.open(out_path));
    message_text.write_to(out, list_reply_to);
    message_text.write_to(out, list_reply_to);  // a second copy gets the same
    EXPECT_TRUE(out.close());
    std::ifstream in(out_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  testing::TempDir temp_{"vortash-text"};
  fs::path dir_;
};

// Held in memory or read again for every copy, the text is the same; the
// message's own Reply-To: lines are kept under X- only where the list puts
// its own, and only at the start of a line.
TEST_F(MessageTextTest, KeptOrReadAgainTheCopiesAreTheSame) {
  const std::string big(MessageText::kKeptLimit, 'b');
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"reply-to lines", "Reply-To: a@b\nFrom: c\nReply-To: d@e\n\nbody Reply-To: x\nReply-To:y\n"},
      {"a long line", std::string(600, 'l') + "Reply-To: inside\nReply-To: z\n"},
      {"a piece of a long line", std::string(512, 'l') + "Reply-To: no line start\n"},
      {"no line end at the end", "Reply-To: a@b\nlast"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected_plain;
    std::string expected_x;
    for (std::size_t at = 0; at < c.text.size();) {
      std::size_t end = c.text.find('\n', at);
      end = end == std::string::npos ? c.text.size() : end + 1;
      std::string line = c.text.substr(at, end - at);
      if (line.back() == '\n') line.insert(line.size() - 1, "\r");
      expected_plain += line;
      expected_x += (line.starts_with("Reply-To: ") ? "X-" : "") + line;
      at = end;
    }
    EXPECT_EQ(expected_plain + expected_plain, copied(c.text, false));
    EXPECT_EQ(expected_x + expected_x, copied(c.text, true));
    // Too large to keep: the work file is read again for each copy, the same way.
    const std::string large = c.text + big;
    std::string large_x = expected_x + big;
    EXPECT_EQ(large_x + large_x, copied(large, true));
  }
}

}  // namespace
}  // namespace vortash
