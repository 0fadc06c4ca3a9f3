#include "app/big_backup.h"

#include <fcntl.h>
#include <unistd.h>

#include "support/byte_reader.h"

namespace vx::app::testing {

namespace {

constexpr std::uint64_t kPage = 8192;

bool WriteAt(int fd, const std::uint8_t* data, std::uint64_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::uint64_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

bool WriteSparseBackup(const std::string& path, const fixtures::BackupSpec& spec, std::uint64_t hole_pages) {
  if (spec.sets.size() != 1 || spec.sets[0].streams.empty()) return false;
  hole_pages = (hole_pages + 7) / 8 * 8;
  std::vector<std::uint8_t> bytes = fixtures::BuildBackup(spec);
  const auto plan = fixtures::PlanStreams(spec);
  if (plan.size() != 1 || plan[0].empty()) return false;
  const fixtures::StreamPlacement& stream = plan[0][0];
  const std::uint64_t split = stream.data_offset + stream.page_count * kPage;
  if (split > bytes.size() || stream.header_offset + 16 > bytes.size()) return false;
  // The stream header's length covers the hole too.
  WriteLE<std::uint64_t>(bytes.data() + stream.header_offset + 8, (stream.page_count + hole_pages) * kPage + 2);

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const std::uint64_t hole = hole_pages * kPage;
  bool ok = WriteAt(fd, bytes.data(), split, 0) &&
            WriteAt(fd, bytes.data() + split, bytes.size() - split, split + hole);
  ok = ::close(fd) == 0 && ok;
  return ok;
}

}  // namespace vx::app::testing
