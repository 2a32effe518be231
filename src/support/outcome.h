// Outcome of a step that may end the run.
//
// A fatal failure (a file of the run that cannot be opened or written) has its
// text already written to the error stream when it is reported; it travels up
// as an Outcome to the one place that ends the run, so that a whole run can be
// driven in process by tests and fuzzers. Nothing here ends the process.
#pragma once

namespace vortash {

class [[nodiscard]] Outcome {
 public:
  // The step succeeded: the run goes on.
  static Outcome proceed() { return Outcome(-1); }
  // The run ends at once with this exit status; its text has been reported.
  static Outcome end_run(int exit_status) { return Outcome(exit_status); }

  bool ok() const { return exit_status_ < 0; }
  // REQUIRES: !ok().
  int exit_status() const { return exit_status_; }

 private:
  explicit Outcome(int exit_status) : exit_status_(exit_status) {}
  int exit_status_;
};

}  // namespace vortash

// Hands a fatal Outcome on to the caller.
#define VORTASH_TRY(expr)                   \
  do {                                      \
    ::vortash::Outcome vortash_try_ = (expr); \
    if (!vortash_try_.ok()) return vortash_try_; \
  } while (0)
