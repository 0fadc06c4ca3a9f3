#include "writers/output_folder.h"

#include <functional>

#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>

#include "support/append_file.h"
#include "support/text.h"

namespace fs = std::filesystem;

namespace vx {
namespace {

std::string WithSeparator(std::string path) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

}  // namespace

namespace {

std::int64_t AppendScript(const std::string& path, const std::function<void(std::string&)>& produce,
                          std::string* error) {
  int error_number = 0;
  const std::int64_t length = AppendBytes(path, kScriptHeader, produce, error_number);
  if (error_number != 0 && error) *error = std::string(std::strerror(error_number)).substr(0, 255);
  return length;
}

}  // namespace

std::int64_t AppendToFile(const std::string& text, const std::string& path, std::string* error) {
  return AppendScript(path, [&text](std::string& out) { AppendUtf16Bytes(out, text); }, error);
}

std::int64_t AppendUtf16ToFile(std::string_view utf16, const std::string& path, std::string* error) {
  return AppendScript(path, [utf16](std::string& out) { out.append(utf16); }, error);
}

std::string OutputFolderTimeText(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char day_month_year[32] = {};
  std::strftime(day_month_year, sizeof day_month_year, "%d-%b-%y", &local);
  return fmt::format("{} {}.{}.{}", day_month_year, local.tm_hour, local.tm_min, local.tm_sec);
}

std::string CreateOutputFolder(const std::string& chosen_folder, const std::string& source_path,
                               std::time_t now) {
  const std::string file_name = FileNameOf(source_path);
  const std::string candidate =
      WithSeparator(chosen_folder) + "Recovered " + file_name + " " + OutputFolderTimeText(now);
  std::string chosen = candidate;
  std::error_code ec;
  for (int n = 1; fs::exists(fs::symlink_status(chosen, ec)); ++n) chosen = candidate + "_" + std::to_string(n);
  if (!fs::create_directory(chosen, ec) || ec) return {};
  return WithSeparator(chosen);
}

bool WriteBatchFile(const std::string& output_folder, std::uint32_t last_data_file) {
  const std::string folder = WithSeparator(output_folder);
  std::string bat =
      "@echo off\r\n\r\n"
      "if x\"%1\" == x\"\" Goto Usage\r\n"
      "if x\"%2\" == x\"\" Goto Usage\r\n"
      "if x\"%3\" == x\"\" Goto Usage\r\n"
      "if x\"%4\" == x\"\" Goto Usage\r\n\r\n"
      "osql -S %1 -d %2 -U %3 -P %4 -i Schema.sql\r\n";
  std::string sh =
      "#!/bin/sh\n"
      "# Replays the recovered scripts with sqlcmd: server, database, user name, password.\n"
      "# The password reaches sqlcmd through SQLCMDPASSWORD, not its command line.\n"
      "if [ -z \"$1\" ] || [ -z \"$2\" ] || [ -z \"$3\" ] || [ -z \"$4\" ]; then\n"
      "  echo Usage\n"
      "  echo \"  commit.sh Server_Name Database_Name User_Name Password\"\n"
      "  exit 1\n"
      "fi\n"
      "cd \"$(dirname \"$0\")\" || exit 1\n"
      "SQLCMDPASSWORD=$4\n"
      "export SQLCMDPASSWORD\n"
      "sqlcmd -S \"$1\" -d \"$2\" -U \"$3\" -i Schema.sql\n";
  for (std::uint32_t n = 0; n <= last_data_file; ++n) {
    bat += fmt::format("osql -S %1 -d %2 -U %3 -P %4 -i Data{}.sql\r\n", n);
    sh += fmt::format("sqlcmd -S \"$1\" -d \"$2\" -U \"$3\" -i Data{}.sql\n", n);
  }
  bat +=
      "osql -S %1 -d %2 -U %3 -P %4 -i Object.sql\r\n"
      "echo   Saving Done.....\r\n\r\n"
      "Goto Exit\r\n\r\n"
      ":Usage\r\n"
      "echo Usage\r\n"
      "echo   commit.bat Server_Name Database_Name User_Name Password\r\n"
      "cmd /K\r\n"
      "Exit\r\n\r\n"
      ":Exit";
  sh +=
      "sqlcmd -S \"$1\" -d \"$2\" -U \"$3\" -i Object.sql\n"
      "echo \"  Saving Done.....\"\n";

  bool written = false;
  {
    std::ofstream out(folder + "commit.bat", std::ios::binary | std::ios::trunc);
    if (out) {
      out << bat;
      written = static_cast<bool>(out);
    }
  }
  {
    const std::string sh_path = folder + "commit.sh";
    std::ofstream out(sh_path, std::ios::binary | std::ios::trunc);
    if (out) {
      out << sh;
      out.close();
      std::error_code ec;
      fs::permissions(sh_path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                      fs::perm_options::add, ec);
    }
  }
  AppendToFile("\r\nGO", folder + "Schema.sql");
  AppendToFile("\r\nGO", folder + "Data0.sql");
  AppendToFile("\r\nGO", folder + "Object.sql");
  return written;
}

}  // namespace vx
