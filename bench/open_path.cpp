// vexmora_bench_open: the desktop program's Open without a display. The
// wizard lists the file's backup sets, then the scan of the chosen set runs
// as the engine session starts it; this prints how many bytes each step
// read from the file, so the benchmark can show whether the file is read
// once between them.
//
//   vexmora_bench_open FILE.bak [--set N] [--advanced]
//
// Prints "listing_bytes N", "scan_bytes N", "file_bytes N", "objects N".
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "api/backup_files.h"
#include "api/catalog.h"
#include "api/database.h"

namespace {

// Bytes this process has asked the system to read so far (page cache
// included), from /proc/self/io.
std::uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vexmora_bench_open FILE.bak [--set N] [--advanced]\n");
    return 2;
  }
  const std::string path = argv[1];
  std::size_t number = 1;
  vx::api::OpenOptions options;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--set" && i + 1 < argc) number = static_cast<std::size_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (arg == "--advanced") options.scan_mode = vx::api::ScanMode::kAdvanced;
  }

  const std::uint64_t start = BytesRead();
  // What the wizard's file page does.
  auto listing = vx::api::BackupFiles::Open({path});
  if (!listing.ok()) {
    std::fprintf(stderr, "%s\n", listing.status().message().c_str());
    return 1;
  }
  const std::uint64_t listed = BytesRead();
  // What the engine session's scan does with the chosen set: it plans from
  // the wizard's listing rather than reading the headers again.
  auto db = listing->OpenDatabase(number, options, nullptr);
  if (!db.ok()) {
    std::fprintf(stderr, "%s\n", db.status().message().c_str());
    return 1;
  }
  const std::uint64_t scanned = BytesRead();
  std::ifstream size_of(path, std::ios::binary | std::ios::ate);
  std::printf("listing_bytes %llu\nscan_bytes %llu\nfile_bytes %llu\nobjects %zu\n",
              static_cast<unsigned long long>(listed - start), static_cast<unsigned long long>(scanned - listed),
              static_cast<unsigned long long>(size_of.tellg()), (*db)->catalog().Objects().size());
  return 0;
}
