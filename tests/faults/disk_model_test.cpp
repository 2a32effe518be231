// The disk model of the power-cut test, on small hand-made traces: what it
// lets survive a cut must be what the file system may leave, or the
// power-cut test finds faults that cannot happen and misses those that can.

#include "testing/disk_model.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vortash::testing {
namespace {

TracedArg text(std::string t) { return TracedArg{std::move(t), false, std::string()}; }
TracedArg bytes(std::string b) { return TracedArg{"\"\"", true, std::move(b)}; }

Syscall call(std::string name, std::vector<TracedArg> args, long long result) {
  Syscall c;
  c.name = std::move(name);
  c.args = std::move(args);
  c.result = result;
  c.line = c.name;
  return c;
}

Syscall create(const std::string& path, int fd) {
  return call("openat", {text("AT_FDCWD"), bytes(path), text("O_WRONLY|O_CREAT|O_APPEND"), text("0666")}, fd);
}
Syscall write(int fd, const std::string& data) {
  return call("write", {text(std::to_string(fd)), bytes(data), text(std::to_string(data.size()))},
              static_cast<long long>(data.size()));
}
Syscall fsync(int fd) { return call("fsync", {text(std::to_string(fd))}, 0); }

DiskModel model_of(const std::vector<Syscall>& calls, DiskTree before = {}) {
  DiskModel model("/run", std::move(before), 022, "/keep");
  std::string error;
  for (const Syscall& c : calls) EXPECT_TRUE(model.take(c, error)) << error;
  return model;
}

// What stands at `path` in a state: its bytes, or "<none>".
std::string at(const DiskTree& tree, const std::string& path) {
  const auto it = tree.find(path);
  return it == tree.end() ? "<none>" : it->second.bytes;
}

// An append after a sync of its file: gone while the journal holds nothing
// of it, zeros once a later sync (of another file) commits its size, its
// bytes when they were written. A new file's first bytes, never synced,
// come with their size or not at all.
TEST(DiskModelTest, AppendsNeverSyncedAreMissingOrZeros) {
  const DiskModel model = model_of({create("log", 3), write(3, "first\n"), fsync(3), write(3, "second\n"),
                                    create("other", 4), fsync(4), create("new", 5), write(5, "x"), fsync(4)});
  const std::string zeros(7, '\0');
  struct Case {
    std::size_t cut;
    Survival survival;
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {3, Survival::kSyncedOnly, "log", "first\n"},
      {4, Survival::kSyncedOnly, "log", "first\n"},           // the new size not yet journaled
      {6, Survival::kSyncedOnly, "log", "first\n" + zeros},   // journaled by the other file's sync
      {6, Survival::kEverything, "log", "first\nsecond\n"},
      {6, Survival::kSyncedOnly, "other", ""},
      {8, Survival::kSyncedOnly, "new", "<none>"},            // its name not journaled
      {8, Survival::kEverything, "new", "x"},
      {9, Survival::kSyncedOnly, "new", ""},                  // its name journaled, its block never on disk
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, at(model.state(c.cut, c.survival), c.path)) << "cut " << c.cut << " " << c.path;
  }
  std::set<std::string> seen;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) seen.insert(at(model.state(6, Survival::kMixed, seed), "log"));
  EXPECT_EQ((std::set<std::string>{"first\n" + zeros, "first\nsecond\n"}), seen);
}

// Two writes in place to one page, never synced: the page holds the first,
// both or neither, never the second alone.
TEST(DiskModelTest, PageHoldsOneOfItsVersions) {
  DiskTree before;
  before["pos"] = DiskFile{std::string(20, 'a'), 0644, false, -1};
  const DiskModel model = model_of(
      {call("openat", {text("AT_FDCWD"), bytes("pos"), text("O_RDWR")}, 3),
       call("pwrite64", {text("3"), bytes("bb"), text("2"), text("0")}, 2),
       call("pwrite64", {text("3"), bytes("cc"), text("2"), text("10")}, 2)},
      before);
  std::set<std::string> seen;
  for (std::uint32_t seed = 1; seed <= 60; ++seed) seen.insert(at(model.state(2, Survival::kMixed, seed), "pos"));
  const std::string a10(10, 'a');
  const std::string a8(8, 'a');
  EXPECT_EQ((std::set<std::string>{a10 + a10, "bb" + a8 + a10, "bb" + a8 + "cc" + a8}), seen);
}

// Names change in the journal's order: a state that lost the old list has
// its replacement renamed in; the synced copy is whole under either name.
TEST(DiskModelTest, NamesChangeInOrder) {
  DiskTree before;
  before["old"] = DiskFile{"gone\n", 0644, false, -1};
  before["list"] = DiskFile{"one\n", 0644, false, -1};
  const DiskModel model = model_of({create("list.tmp", 3), write(3, "one\ntwo\n"), fsync(3),
                                    call("rename", {bytes("list.tmp"), bytes("list")}, 0),
                                    call("unlink", {bytes("old")}, 0)},
                                   before);
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const DiskTree state = model.state(5, Survival::kMixed, seed);
    const bool renamed = at(state, "list.tmp") == "<none>";
    EXPECT_EQ(renamed ? "one\ntwo\n" : "one\n", at(state, "list"));
    if (at(state, "old") == "<none>") {
      EXPECT_TRUE(renamed) << "an unlink kept before the rename before it";
    }
  }
  std::string error;
  DiskModel refusing("/run", {}, 022, "/keep");
  EXPECT_FALSE(refusing.take(call("writev", {text("3"), text("[]"), text("0")}, 0), error));
  EXPECT_NE(std::string::npos, error.find("writev")) << error;
}

}  // namespace
}  // namespace vortash::testing
