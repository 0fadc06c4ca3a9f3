// The backup files every verb reads besides its FILE: `--with FILE2`
// (repeatable) adds the other stripes of a striped backup or the
// differential backups of a full one; `--partial` reads a striped backup
// whose other stripes are missing. Registered once on every verb that takes
// a FILE.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace vx::cli {

struct InputFiles {
  std::vector<std::string> with;
  bool partial = false;
};

// Adds --with and --partial to every verb of `app` that has a FILE argument.
void AddInputFileOptions(CLI::App& app);

// What the command line gave.
const InputFiles& ChosenInputFiles();

// FILE followed by the --with files.
std::vector<std::string> AllInputFiles(const std::string& file);

}  // namespace vx::cli
