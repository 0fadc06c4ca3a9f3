#include "support/random_access_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vx {

RandomAccessFile::~RandomAccessFile() { Close(); }

RandomAccessFile::RandomAccessFile(RandomAccessFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)),
      held_(std::move(other.held_)),
      compressed_(std::move(other.compressed_)),
      open_problem_(std::move(other.open_problem_)) {}

RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
    held_ = std::move(other.held_);
    compressed_ = std::move(other.compressed_);
    open_problem_ = std::move(other.open_problem_);
  }
  return *this;
}

bool RandomAccessFile::Open(const std::string& path) {
  Close();
  if (HeldBytes held = ScratchValues::Find(path)) {
    size_ = held->size();
    held_ = std::move(held);
    return true;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool RandomAccessFile::OpenBackup(const std::string& path) {
  if (!Open(path)) return false;
  char head[8] = {};
  if (!CompressedBackup::HasSignature(head, RawReadAt(0, head, sizeof(head)))) return true;
  const auto raw = [this](std::uint64_t offset, void* buffer, std::size_t n) { return RawReadAt(offset, buffer, n); };
  std::string problem;
  std::unique_ptr<CompressedBackup> compressed = CompressedBackup::Open(raw, size_, problem);
  if (!compressed) {
    Close();
    open_problem_ = std::move(problem);
    return false;
  }
  compressed_ = std::move(compressed);
  return true;
}

void RandomAccessFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  held_.reset();
  compressed_.reset();
  open_problem_.clear();
}

std::size_t RandomAccessFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) const {
  if (compressed_) {
    const auto raw = [this](std::uint64_t at, void* out, std::size_t count) { return RawReadAt(at, out, count); };
    return compressed_->ReadAt(raw, offset, buffer, n);
  }
  return RawReadAt(offset, buffer, n);
}

std::size_t RandomAccessFile::RawReadAt(std::uint64_t offset, void* buffer, std::size_t n) const {
  if (!IsOpen() || offset >= size_) return 0;
  if (held_) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    if (count > 0) std::memcpy(buffer, held_->data() + offset, count);
    return count;
  }
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace vx
