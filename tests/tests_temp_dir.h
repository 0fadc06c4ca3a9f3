// A fresh temporary folder per test.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

namespace vx::testing {

inline std::filesystem::path MakeTempDir(const std::string& tag) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             ("vexmora-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace vx::testing
