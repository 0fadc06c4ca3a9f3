#include "writers/bulk_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "support/byte_reader.h"
#include "support/descriptor_io.h"
#include "support/file_manager.h"
#include "support/random_access_file.h"
#include "support/scratch_folder.h"
#include "support/text.h"

namespace vx {
namespace {

constexpr std::size_t kChunk = 0x100000;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool WriteNativeBulkFile(const std::string& scratch_path, const std::string& bulk_path) {
  // The value may be held in memory under its scratch path.
  RandomAccessFile in;
  if (!in.Open(scratch_path)) return false;
  const std::uint64_t size = in.Size();
  Descriptor out(::open(bulk_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (out.get() < 0) return false;
  std::uint8_t length[4];
  WriteLE<std::uint32_t>(length, static_cast<std::uint32_t>(size));
  if (!WriteAll(out.get(), length, sizeof length)) return false;
  // Most values are small: the buffer is no larger than the value.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk)));
  for (std::uint64_t at = 0; at < size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
    const std::size_t got = in.ReadAt(at, buffer.data(), want);
    if (got == 0) return false;  // shorter than it was
    if (!WriteAll(out.get(), buffer.data(), got)) return false;
    at += got;
  }
  return true;
}

std::string BulkFilePath(const std::string& scratch_path, const std::string& output_folder) {
  const std::string own_name = FileNameOf(scratch_path);
  std::string path = output_folder;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path + own_name + "_Bulk";
}

}  // namespace vx
