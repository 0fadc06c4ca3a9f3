#include "cli/input_files.h"

namespace vx::cli {
namespace {

InputFiles& Chosen() {
  static InputFiles chosen;
  return chosen;
}

}  // namespace

void AddInputFileOptions(CLI::App& app) {
  for (CLI::App* verb : app.get_subcommands({})) {
    if (verb->get_option_no_throw("FILE") == nullptr) continue;
    verb->add_option("--with", Chosen().with,
                     "Another file of the same backup: a stripe, or a differential (repeatable)")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    verb->add_flag("--partial", Chosen().partial, "Read a striped backup although some of its stripes are missing");
  }
}

const InputFiles& ChosenInputFiles() { return Chosen(); }

std::vector<std::string> AllInputFiles(const std::string& file) {
  std::vector<std::string> files{file};
  files.insert(files.end(), Chosen().with.begin(), Chosen().with.end());
  return files;
}

}  // namespace vx::cli
