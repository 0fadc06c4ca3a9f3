// Fuzzes the backup-set inspection with arbitrary file contents.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "backup/backup_check.h"
#include "backup/database_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("fuzz-backup", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  vx::CDatabaseInfo info(path);
  (void)vx::CheckInspectedSets(info.Sets(), vx::StartsWithTapeBlock(path));
  for (const vx::CSetName& set : info.Sets()) (void)vx::DescribeTruncatedSet(set, size, 1);
  close(fd);
  return 0;
}
