#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/open_backup.h"

namespace vx::cli {

VerbRunner AddSetsCommand(CLI::App& app) {
  struct Options {
    std::string file;
    bool json = false;
  };
  auto opts = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("sets", "List the backup sets of a backup file");
  cmd->add_option("FILE", opts->file, "Backup file (.bak)")->required();
  cmd->add_flag("--json", opts->json, "One JSON object per line");

  return [opts]() -> int {
    auto opened = OpenBackup(opts->file);
    if (!opened) return 1;
    std::size_t position = 0;
    for (const api::BackupSet& set : opened->sets()) {
      ++position;
      if (std::string warning = opened->TruncationWarning(position); !warning.empty()) PrintError(warning);
      if (opts->json) {
        nlohmann::json streams = nlohmann::json::array();
        for (const auto& s : set.streams) streams.push_back({{"offset", s.offset}, {"length", s.length}});
        nlohmann::json line = {{"position", position},       {"kind", set.kind_text},
                               {"date", set.date_text},      {"name", set.set_name},
                               {"version", set.version},     {"data_offset", set.data_offset},
                               {"data_length", set.data_length}, {"streams", streams},
                               {"database", set.database_name}};
        fmt::print("{}\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      } else {
        fmt::print("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", position, set.kind_text, set.date_text, set.set_name,
                   set.version, api::DatabaseVersionLabel(set.version), set.data_offset, set.data_length);
      }
    }
    return 0;
  };
}

}  // namespace vx::cli
