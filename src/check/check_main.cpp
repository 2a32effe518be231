// vortash-check: the sysop's companion to the exploder; checks list files and
// previews a run. Its whole work is run_check; main only hands it the arguments.
#include <cstdio>
#include <string>
#include <vector>

#include "check/command_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return vortash::check::run_check(args, stdout, nullptr);
}
