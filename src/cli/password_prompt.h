// Getting the SQL Server password for the command line without it ever
// appearing in the arguments (where process listings and shell history
// would keep it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx::cli {

// The variable that may carry the password for unattended runs.
inline constexpr const char* kPasswordVariable = "VEXMORA_PASSWORD";

// VEXMORA_PASSWORD when it is set (even empty); otherwise asks on the
// controlling terminal without echo. Nothing when neither is possible.
std::optional<std::string> ReadPassword(std::string_view prompt);

// Asks on the controlling terminal without echo, whatever the variables
// say (for targets whose own client reads their own variables first).
// Nothing when there is no terminal.
std::optional<std::string> ReadPasswordFromTerminalDevice(std::string_view prompt);

// Shows `prompt` on `out_fd` and reads one line from the terminal `in_fd`
// with echo off, restoring the terminal afterwards. Nothing when `in_fd`
// is not a terminal or the input ends before any line.
std::optional<std::string> ReadPasswordFromTerminal(int in_fd, int out_fd, std::string_view prompt);

}  // namespace vx::cli
