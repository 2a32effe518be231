#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "list_service_fixture.h"

namespace vortash::testing {
namespace {

namespace fs = std::filesystem;

// Both services that change a list go through the list copy file.
struct Service {
  const char* name;
  std::function<Outcome(ServiceRequest&, ListChange&)> run;
  std::string after;  // the new content of "N1CALL\nN0CALL@OLD\n"
};

void PrintTo(const Service& service, std::ostream* os) { *os << service.name; }

const Service kServices[] = {
    {"SUBSCRIBE", service_subscribe, "N1CALL\n# (C) N0CALL@OLD <date>\nN0CALL@N9XBBS\n"},
    {"UNSUBSCRIBE", service_unsubscribe, "N1CALL\n# (U) N0CALL@OLD <date>\n"},
};

constexpr const char* kList = "N1CALL\nN0CALL@OLD\n";

class ListRewriteTest : public ListServiceTest, public ::testing::WithParamInterface<Service> {};

INSTANTIATE_TEST_SUITE_P(Services, ListRewriteTest, ::testing::ValuesIn(kServices),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Tests run as root, where permissions stop nothing: a directory standing at
// the copy's path keeps it from being created.
TEST_P(ListRewriteTest, CopyThatCannotBeCreatedEndsTheRunWithTheListUntouched) {
  const Service& service = GetParam();
  make_list(kList);
  fs::create_directory(copy_path());
  ServiceRequest req = request();
  ListChange result;
  const Outcome outcome = service.run(req, result);
  apply(result);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(1, outcome.exit_status());
  EXPECT_EQ("Could not open " + copy_path() + " for writing\n\n", reported());
  EXPECT_EQ(dos(kList), list_bytes());
  EXPECT_EQ("", ofil_bytes());
  EXPECT_EQ(41, mids_.mid_counter);
}

// A copy on a full device: its writes fail when it is put on disk.
TEST_P(ListRewriteTest, CopyThatCannotBeWrittenLeavesTheList) {
  const Service& service = GetParam();
  make_list(kList);
  fs::create_symlink("/dev/full", copy_path());
  ServiceRequest req = request();
  ListChange result;
  const Outcome outcome = service.run(req, result);
  apply(result);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(1, outcome.exit_status());
  EXPECT_EQ("Could not write " + copy_path() + "\n\n", reported());
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(list_path_)));
  EXPECT_EQ(dos(kList), list_bytes());
  EXPECT_EQ("", ofil_bytes());
}

// An empty directory takes the list file's place once it is open, so the
// rename fails; a delete before the rename would have removed it.
TEST_P(ListRewriteTest, FailedRenameLeavesTheListAndTheNewContentInTheCopy) {
  const Service& service = GetParam();
  make_list(kList);
  fs::remove(list_path_);
  fs::create_directory(list_path_);
  ServiceRequest req = request();
  ListChange result;
  ASSERT_TRUE(service.run(req, result).ok());
  apply(result);
  EXPECT_TRUE(result.done);
  EXPECT_TRUE(fs::is_directory(list_path_));
  EXPECT_EQ(dos(dated(service.after)), read_bytes(copy_path()));
  EXPECT_FALSE(list_.is_open());
  EXPECT_EQ("", reported());
}

// The text as a list with LF line ends holds it: unchanged.
std::string unix_text(std::string_view text) { return std::string(text); }

// The rewritten list takes the line end of the list's first line for every
// line: LF alone stays LF alone, anything else becomes CR LF.
TEST_P(ListRewriteTest, CopyKeepsTheLineEndOfTheFirstLine) {
  const Service& service = GetParam();
  const struct {
    const char* bytes;
    std::string (*on_disk)(std::string_view);
  } cases[] = {
      {"N1CALL\nN0CALL@OLD\n", unix_text},
      {"N1CALL\nN0CALL@OLD\r\n", unix_text},
      {"N1CALL\nN0CALL@OLD", unix_text},
      {"N1CALL\r\nN0CALL@OLD\n", dos},
      {"N1CALL\r\r\nN0CALL@OLD\n", dos},
      {"N1CALL\r\nN0CALL@OLD\r\n", dos},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    make_list("");
    list_.close();
    write_bytes(list_path_, c.bytes);
    reopen_list();
    ServiceRequest req = request();
    ListChange result;
    ASSERT_TRUE(service.run(req, result).ok());
    apply(result);
    EXPECT_EQ(c.on_disk(dated(service.after)), list_bytes());
    static_cast<void>(outbox_.close());
  }
}

class ListLifecycleTest : public ListServiceTest {};

// Subscribing, unsubscribing and subscribing again: the removal record stays
// and the new subscription is a new entry at the end.
TEST_F(ListLifecycleTest, SubscribeUnsubscribeSubscribeAgain) {
  make_list("N1CALL@N1XBBS\n");
  ListChange result;
  ServiceRequest req = request();
  ASSERT_TRUE(service_subscribe(req, result).ok());
  apply(result);
  EXPECT_TRUE(result.done);
  EXPECT_EQ(dos(dated("N1CALL@N1XBBS\nN0CALL@N9XBBS SUBSCRIBE <date>\n")), list_bytes());

  set_clock([] { return kMonday + 86400; });
  reopen_list();
  ASSERT_TRUE(service_unsubscribe(req, result).ok());
  apply(result);
  EXPECT_TRUE(result.done);
  EXPECT_EQ(dos(dated("N1CALL@N1XBBS\n# (U) N0CALL@N9XBBS SUBSCRIBE <date> Tue, 03 Jan 95 13:04:05 EST\n")),
            list_bytes());

  set_clock([] { return kMonday + 2 * 86400; });
  reopen_list();
  subject_text_ = "ADD";
  ASSERT_TRUE(service_subscribe(req, result).ok());
  apply(result);
  EXPECT_TRUE(result.done);
  EXPECT_EQ(dos(dated("N1CALL@N1XBBS\n# (U) N0CALL@N9XBBS SUBSCRIBE <date> Tue, 03 Jan 95 13:04:05 EST\n"
                      "N0CALL@N9XBBS ADD Wed, 04 Jan 95 13:04:05 EST\n")),
            list_bytes());
  EXPECT_EQ("", ofil_bytes());
  EXPECT_EQ(41, mids_.mid_counter);
}

}  // namespace
}  // namespace vortash::testing
