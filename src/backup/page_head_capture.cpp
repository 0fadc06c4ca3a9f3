#include "backup/page_head_capture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vx {
namespace {

constexpr std::uint64_t kPage = 8192;

struct Published {
  std::mutex mutex;
  std::optional<PageHeadCapture> capture;
};

Published& ThePublished() {
  static Published published;
  return published;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const RandomAccessFile& file) {
  struct stat st {};
  if (file.Descriptor() < 0 || ::fstat(file.Descriptor(), &st) != 0) return std::nullopt;
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

void PageHeadCapture::AddStream(std::uint64_t offset, std::uint64_t length) {
  if (offset >= file_size_) return;
  const std::uint64_t pages = std::min(length, file_size_ - offset) / kPage;
  if (pages == 0 || pages > kMaxHeads - kept_) return;
  Stream s;
  s.offset = offset;
  s.length = length;
  s.pages = pages;
  s.heads = HugeBuffer(static_cast<std::size_t>(pages) * kPageHeadBytes);
  kept_ += static_cast<std::size_t>(pages);
  streams_.push_back(std::move(s));
}

void PageHeadCapture::Take(ByteSpan bytes, std::uint64_t base) {
  for (Stream& s : streams_) {
    while (s.taken < s.pages) {
      const std::uint64_t at = s.offset + s.taken * kPage;
      // Heads are taken in page order; one not in these bytes waits.
      if (at < base || at - base > bytes.size() || bytes.size() - (at - base) < kPageHeadBytes) break;
      std::memcpy(s.heads.Data() + s.taken * kPageHeadBytes, bytes.data() + (at - base), kPageHeadBytes);
      ++s.taken;
    }
  }
}

void PageHeadCapture::Complete(const RandomAccessFile& file) {
  // The rest of each stream, a megabyte at a time.
  constexpr std::uint64_t kPagesPerRead = 128;
  std::vector<std::uint8_t> buffer(kPagesPerRead * kPage);
  for (Stream& s : streams_) {
    while (s.taken < s.pages) {
      const std::uint64_t at = s.offset + s.taken * kPage;
      const std::uint64_t count = std::min(kPagesPerRead, s.pages - s.taken);
      const std::size_t got = file.ReadAt(at, buffer.data(), static_cast<std::size_t>(count * kPage));
      const std::uint64_t before = s.taken;
      Take(ByteSpan(buffer.data(), got), at);
      if (s.taken == before) break;  // the file did not give the page: the scan will see the same
    }
  }
}

const PageHeadCapture::Stream* PageHeadCapture::Find(std::uint64_t offset, std::uint64_t length) const {
  for (const Stream& s : streams_)
    if (s.offset == offset && s.length == length && s.Complete()) return &s;
  return nullptr;
}

void PageHeadCapture::Publish(PageHeadCapture capture) {
  Published& p = ThePublished();
  std::lock_guard lock(p.mutex);
  p.capture = std::move(capture);
}

std::optional<PageHeadCapture> PageHeadCapture::TakePublished(const RandomAccessFile& file) {
  const auto identity = IdentityOf(file);
  Published& p = ThePublished();
  std::lock_guard lock(p.mutex);
  if (!p.capture || !identity || !(p.capture->Identity() == *identity)) return std::nullopt;
  std::optional<PageHeadCapture> taken = std::move(p.capture);
  p.capture.reset();
  return taken;
}

}  // namespace vx
