// Runs the vexmora program as a child process and captures what it printed.
#pragma once

#include <string>
#include <vector>

namespace vx::testing {

struct CliResult {
  int exit_code = -1;  // 128 + the signal when a signal ended the program
  int signal = 0;      // the signal that ended the program; 0 when it exited
  std::string out;
  std::string err;
};

CliResult RunCli(const std::vector<std::string>& args);

}  // namespace vx::testing
