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
VerbRunner AddRowsCommand(CLI::App& app);
VerbRunner AddExportCommand(CLI::App& app);

// The global --codepage option, and its use once the command line is read
// (false: an unknown code page, already reported).
void AddCodePageOption(CLI::App& app);
bool ApplyCodePageOption();
VerbRunner AddSaveCommand(CLI::App& app);
VerbRunner AddScriptCommand(CLI::App& app);
VerbRunner AddSchemaCommand(CLI::App& app);
VerbRunner AddRestoreCommand(CLI::App& app);
VerbRunner AddCheckCommand(CLI::App& app);

// The default --jobs of export --all and save: one process per processor,
// at most 12.
unsigned DefaultJobs();

}  // namespace vx::cli
