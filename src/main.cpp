// The exploder's entry: one run over the command line, its status the exit status.
#include <string>
#include <vector>

#include "run/run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return vortash::run_vortash(args);
}
