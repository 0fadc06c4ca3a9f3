// Where the real backups are: the folder named by VEXMORA_CORPUS.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vx::testing {

inline std::optional<std::filesystem::path> CorpusDir() {
  const char* dir = std::getenv("VEXMORA_CORPUS");
  if (!dir || !*dir || !std::filesystem::is_directory(dir)) return std::nullopt;
  return std::filesystem::path(dir);
}

// Every *.bak directly in `folder`, sorted by name.
inline std::vector<std::filesystem::path> BackupsIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() == ".bak") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace vx::testing

// Skips the current test when the corpus is absent, saying so.
#define VX_REQUIRE_CORPUS(var)                                                         \
  auto var##_opt = ::vx::testing::CorpusDir();                                        \
  if (!var##_opt) {                                                                   \
    GTEST_SKIP() << "skipped: VEXMORA_CORPUS is not set to the corpus folder";         \
  }                                                                                    \
  const std::filesystem::path var = *var##_opt
