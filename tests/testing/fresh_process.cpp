// Every in-process test begins with the process-wide state of a fresh
// process (see run/process_state.h), whatever the test before it set or
// learned: the one test binary runs every test in one process.

#include <gtest/gtest.h>

#include "run/process_state.h"

namespace vortash::testing {
namespace {

class FreshProcessState : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { reset_process_state(); }
};

// Registered before main runs the tests; GoogleTest owns the listener.
[[maybe_unused]] const bool kRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
  return true;
}();

}  // namespace
}  // namespace vortash::testing
