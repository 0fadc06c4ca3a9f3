#include "engine/page_source.h"

#include <algorithm>
#include <cstring>

#include "storage/page_format.h"

namespace vx {

bool PageSource::Open(const std::vector<std::string>& paths) {
  Close();
  for (const std::string& path : paths) {
    files_.emplace_back();
    if (!files_.back().OpenBackup(path)) {
      Close();
      return false;
    }
  }
  return !files_.empty();
}

void PageSource::Close() {
  files_.clear();
  block_pages_ = 0;
  last_read_ = kNoPage;
}

const RandomAccessFile& PageSource::File(std::size_t file) const {
  static const RandomAccessFile kClosed;
  return file < files_.size() ? files_[file] : kClosed;
}

std::uint16_t PageSource::FileOf(PagePosition position) const {
  std::size_t r = 0;
  std::uint64_t within = 0;
  return Locate(position, r, within) ? ranges_[r].file : 0;
}

void PageSource::SetRanges(std::vector<DataRange> ranges) {
  ranges_ = std::move(ranges);
  first_page_.clear();
  block_pages_ = 0;
  last_read_ = kNoPage;
  std::uint64_t total = 0;
  // Positions are 32-bit; anything beyond (32 TiB of pages) is left out.
  constexpr std::uint64_t kMaxPages = kNoPage;
  for (const DataRange& r : ranges_) {
    first_page_.push_back(static_cast<PagePosition>(total));
    total = std::min<std::uint64_t>(kMaxPages, total + r.length / kPageSize);
  }
  page_count_ = static_cast<PagePosition>(total);
}

bool PageSource::Locate(PagePosition position, std::size_t& range, std::uint64_t& within) const {
  if (position >= page_count_) return false;
  // The last range whose first page is not after the position.
  auto it = std::upper_bound(first_page_.begin(), first_page_.end(), position);
  if (it == first_page_.begin()) return false;
  range = static_cast<std::size_t>(it - first_page_.begin()) - 1;
  within = position - first_page_[range];
  return within < ranges_[range].length / kPageSize;
}

std::optional<std::uint64_t> PageSource::FileOffsetOf(PagePosition position) const {
  std::size_t r = 0;
  std::uint64_t within = 0;
  if (!Locate(position, r, within)) return std::nullopt;
  return ranges_[r].offset + within * kPageSize;
}

bool PageSource::ReadPage(PagePosition position, std::span<std::uint8_t> out) const {
  if (out.size() < kPageSize) return false;
  std::size_t r = 0;
  std::uint64_t within = 0;
  if (!Locate(position, r, within)) return false;
  const std::uint64_t offset = ranges_[r].offset + within * kPageSize;
  // Ascending reads with small gaps (pages of other tables between) still
  // profit from reading ahead.
  const bool ascending =
      last_read_ != kNoPage && position > last_read_ && position - last_read_ <= kReadAheadPages / 2;
  last_read_ = position;

  if (block_pages_ != 0 && position >= block_first_ && position - block_first_ < block_pages_) {
    std::memcpy(out.data(), block_.data() + std::size_t{position - block_first_} * kPageSize, kPageSize);
    return true;
  }
  const std::size_t file = ranges_[r].file;
  if (!ascending) return ReadAt(file, offset, out.data(), kPageSize) == kPageSize;

  // A run of ascending reads: take the following pages of the range too.
  const std::uint64_t left_in_range = ranges_[r].length / kPageSize - within;
  const auto pages = static_cast<std::uint32_t>(std::min<std::uint64_t>(kReadAheadPages, left_in_range));
  block_.resize(std::size_t{kReadAheadPages} * kPageSize);
  const std::size_t got = ReadAt(file, offset, block_.data(), std::size_t{pages} * kPageSize);
  block_first_ = position;
  block_pages_ = static_cast<std::uint32_t>(got / kPageSize);
  if (block_pages_ == 0) return false;
  std::memcpy(out.data(), block_.data(), kPageSize);
  return true;
}

}  // namespace vx
