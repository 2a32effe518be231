// A fixture for the list services: a fresh directory per test, the clock fixed
// at Mon, 02 Jan 95 13:04:05 EST, a RunConfig for the BBS N0XBBS, and helpers
// to write a list file, open it as the dispatch does and read files back to
// the byte.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "lists/services.h"
#include "message/mid.h"
#include "message/outbox.h"
#include "message/run_config.h"
#include "support/clock.h"
#include "support/date.h"
#include "support/dos_file.h"
#include "support/format.h"

namespace vortash::testing {

// 2 January 1995, 18:04:05 UTC.
inline constexpr std::time_t kMonday = 789069845;
inline constexpr const char* kDate = "Mon, 02 Jan 95 13:04:05 EST";

// The text as it stands on disk: every LF as CR LF.
inline std::string dos(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Replaces every "<date>" in `text` with the fixed date text.
inline std::string dated(std::string text) {
  const std::string mark = "<date>";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    text.replace(at, mark.size(), kDate);
  }
  return text;
}

class ListServiceTest : public ::testing::Test {
 protected:
  // Renames a list copy that a service wrote over the list, as the run does
  // once the message's record is complete.
  static void apply(const ListChange& change) {
    if (change.replacement.pending()) static_cast<void>(apply_list_replacement(change.replacement));
  }

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vortash-lists-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    setenv("TZ", "EST5EDT", 1);
    reset_zone_name();
    set_clock([] { return kMonday; });
    report_ = std::tmpfile();
    ASSERT_NE(nullptr, report_);
    set_report_stream(report_);

    config_.hname = "N0XBBS.#NCA.CA.USA.NOAM";
    config_.short_hname = "N0XBBS";
    config_.ofil = (dir_ / "vortash.imp").string();
    mids_.mid_counter = 41;
  }

  void TearDown() override {
    list_.close();
    static_cast<void>(outbox_.close());
    set_report_stream(nullptr);
    std::fclose(report_);
    set_clock({});
    if (saved_tz_) {
      setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    reset_zone_name();
    std::filesystem::remove_all(dir_);
  }

  // Writes the list file `name`.dst (the text with LF line ends, stored with
  // CR LF) and opens it and ofil as the dispatch has them.
  void make_list(std::string_view text, std::string_view name = "LIST") {
    list_path_ = (dir_ / (std::string(name) + ".dst")).string();
    write_bytes(list_path_, dos(text));
    ASSERT_TRUE(list_.open(list_path_, OpenMode::kRead));
    ASSERT_TRUE(outbox_.open().ok());
  }

  // Opens the list file again, as the next message does.
  void reopen_list() {
    list_.close();
    ASSERT_TRUE(list_.open(list_path_, OpenMode::kRead));
  }

  ServiceRequest request() {
    return ServiceRequest{outbox_, list_, list_path_, sender_call_, sender_home_, subject_text_};
  }

  std::string copy_path() const { return list_path_.substr(0, list_path_.size() - 1) + "$"; }
  std::string list_bytes() const { return read_bytes(list_path_); }
  std::string ofil_bytes() const { return read_bytes(config_.ofil); }
  std::string reported() const {
    std::fflush(report_);
    std::rewind(report_);
    std::string text;
    for (int c = std::fgetc(report_); c != EOF; c = std::fgetc(report_)) text.push_back(static_cast<char>(c));
    return text;
  }

  std::filesystem::path dir_;
  RunConfig config_;
  MidState mids_;
  DosFile list_;
  Outbox outbox_{config_, mids_};
  std::string list_path_;
  std::string sender_call_ = "N0CALL";
  std::string sender_home_ = "N9XBBS";
  std::string subject_text_ = "SUBSCRIBE";

 private:
  std::FILE* report_ = nullptr;
  std::optional<std::string> saved_tz_;
};

}  // namespace vortash::testing
