#include "writers/bulk_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "support/byte_reader.h"
#include "support/scratch_folder.h"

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

bool WriteAll(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

bool WriteNativeBulkFile(const std::string& scratch_path, const std::string& bulk_path) {
  Descriptor in(::open(scratch_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return false;
  const off_t size = ::lseek(in.get(), 0, SEEK_END);
  if (size < 0 || ::lseek(in.get(), 0, SEEK_SET) != 0) return false;
  Descriptor out(::open(bulk_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (out.get() < 0) return false;
  std::uint8_t length[4];
  WriteLE<std::uint32_t>(length, static_cast<std::uint32_t>(static_cast<std::uint64_t>(size)));
  if (!WriteAll(out.get(), length, sizeof length)) return false;
  std::vector<std::uint8_t> buffer(kChunk);
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    if (!WriteAll(out.get(), buffer.data(), static_cast<std::size_t>(got))) return false;
  }
}

std::string BulkFilePath(const std::string& scratch_path, const std::string& output_folder) {
  const auto slash = scratch_path.find_last_of('/');
  const std::string own_name = slash == std::string::npos ? scratch_path : scratch_path.substr(slash + 1);
  std::string path = output_folder;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path + own_name + "_Bulk";
}

bool IsLargeValueScratchPath(const std::string& path) {
  const std::string folder = ScratchFolder::Get() + "ZOLVEKSQL/";
  if (ScratchFolder::Get().empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0)
    return false;
  const std::string name = path.substr(folder.size());
  return name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace vx
