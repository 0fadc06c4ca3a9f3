// The verbs of the command-line program. Each returns the process exit code.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace vx::cli {

// Registers a verb on the application; `run` is called when it was chosen.
using VerbRunner = std::function<int()>;

VerbRunner AddSetsCommand(CLI::App& app);
VerbRunner AddObjectsCommand(CLI::App& app);
VerbRunner AddColumnsCommand(CLI::App& app);
VerbRunner AddPagesCommand(CLI::App& app);
VerbRunner AddSystableCommand(CLI::App& app);

}  // namespace vx::cli
