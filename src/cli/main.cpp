// vexmora: reads SQL Server backup files without a server.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <exception>
#include <vector>

#include "cli/commands.h"
#include "cli/input_files.h"
#include "cli/open_backup.h"

int main(int argc, char** argv) {
  CLI::App app{"Vexmora SQL Backup Recovery: read SQL Server backup files without a server"};
  app.require_subcommand(1);
  vx::cli::AddCodePageOption(app);
  std::vector<std::pair<CLI::App*, vx::cli::VerbRunner>> verbs;
  auto add = [&](vx::cli::VerbRunner runner) { verbs.emplace_back(app.get_subcommands({}).back(), runner); };
  add(vx::cli::AddSetsCommand(app));
  add(vx::cli::AddObjectsCommand(app));
  add(vx::cli::AddColumnsCommand(app));
  add(vx::cli::AddPagesCommand(app));
  add(vx::cli::AddSystableCommand(app));
  add(vx::cli::AddRowsCommand(app));
  add(vx::cli::AddExportCommand(app));
  add(vx::cli::AddSaveCommand(app));
  add(vx::cli::AddScriptCommand(app));
  add(vx::cli::AddSchemaCommand(app));
  add(vx::cli::AddRestoreCommand(app));
  add(vx::cli::AddCheckCommand(app));
  vx::cli::AddInputFileOptions(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  if (!vx::cli::ApplyCodePageOption()) return 2;
  try {
    for (auto& [cmd, run] : verbs)
      if (cmd->parsed()) return run();
  } catch (const std::exception& e) {
    vx::cli::PrintError(e.what());
    return 1;
  }
  return 1;
}
