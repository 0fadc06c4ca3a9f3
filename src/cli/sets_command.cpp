// The "sets" verb: every backup set of the files given, with the facts
// that tell how they fit together (media family, LSNs, differential base).
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "api/backup_files.h"
#include "cli/commands.h"
#include "cli/input_files.h"
#include "cli/open_backup.h"

namespace vx::cli {

namespace {

std::string FamilyText(const api::BackupSet& set) {
  return set.media.known ? fmt::format("{}/{}", set.media.family_sequence, set.media.family_count) : "-";
}

std::string MediaSetText(const api::BackupSet& set) {
  if (!set.media.known) return {};
  std::string text;
  for (std::uint8_t b : set.media.media_set_id) text += fmt::format("{:02x}", b);
  return text;
}

}  // namespace

VerbRunner AddSetsCommand(CLI::App& app) {
  struct Options {
    std::string file;
    bool json = false;
  };
  auto opts = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("sets", "List the backup sets of backup files and how they fit together");
  cmd->add_option("FILE", opts->file, "Backup file (.bak)")->required();
  cmd->add_flag("--json", opts->json, "One JSON object per line");

  return [opts]() -> int {
    auto opened = api::BackupFiles::Open(AllInputFiles(opts->file));
    if (!opened.ok()) {
      PrintError(opened.status().message());
      return 1;
    }
    const bool several = opened->files().size() > 1;
    for (std::size_t f = 0; f < opened->files().size(); ++f) {
      const api::BackupFile& file = opened->files()[f];
      if (several && !opts->json) fmt::print("# {}\n", file.path());
      std::size_t position = 0;
      for (const api::BackupSet& set : file.sets()) {
        ++position;
        if (std::string warning = file.TruncationWarning(position); !warning.empty()) PrintError(warning);
        const std::string fit = opened->DescribeFit({f, position - 1});
        const bool differential = set.IsDifferential();
        if (opts->json) {
          nlohmann::json streams = nlohmann::json::array();
          for (const auto& s : set.streams) streams.push_back({{"offset", s.offset}, {"length", s.length}});
          nlohmann::json line = {{"file", file.path()},
                                 {"position", position},
                                 {"kind", set.kind_text},
                                 {"date", set.date_text},
                                 {"name", set.set_name},
                                 {"version", set.version},
                                 {"data_offset", set.data_offset},
                                 {"data_length", set.data_length},
                                 {"streams", streams},
                                 {"database", set.database_name},
                                 {"first_lsn", set.first_lsn.Text()},
                                 {"last_lsn", set.last_lsn.Text()},
                                 {"checkpoint_lsn", set.checkpoint_lsn.Text()},
                                 {"database_backup_lsn", set.database_backup_lsn.Text()},
                                 {"differential_base_lsn",
                                  differential ? nlohmann::json(set.database_backup_lsn.Text()) : nlohmann::json()},
                                 {"family", set.media.known ? nlohmann::json(set.media.family_sequence) : nlohmann::json()},
                                 {"family_count", set.media.known ? nlohmann::json(set.media.family_count) : nlohmann::json()},
                                 {"media_set", set.media.known ? nlohmann::json(MediaSetText(set)) : nlohmann::json()},
                                 {"fits", fit}};
          fmt::print("{}\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        } else {
          fmt::print("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", position, set.kind_text,
                     set.date_text, set.set_name, set.version, api::DatabaseVersionLabel(set.version),
                     set.data_offset, set.data_length, FamilyText(set), set.first_lsn.Text(), set.last_lsn.Text(),
                     set.checkpoint_lsn.Text(), differential ? set.database_backup_lsn.Text() : "-", fit);
        }
      }
    }
    return 0;
  };
}

}  // namespace vx::cli
