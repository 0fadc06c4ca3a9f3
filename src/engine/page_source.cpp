#include "engine/page_source.h"

#include <algorithm>

#include "engine/page_format.h"

namespace vx {

bool PageSource::Open(const std::string& path) { return file_.Open(path); }

void PageSource::SetRanges(std::vector<DataRange> ranges) {
  ranges_ = std::move(ranges);
  first_page_.clear();
  std::uint64_t total = 0;
  // Positions are 32-bit; anything beyond (32 TiB of pages) is left out.
  constexpr std::uint64_t kMaxPages = kNoPage;
  for (const DataRange& r : ranges_) {
    first_page_.push_back(static_cast<PagePosition>(total));
    total = std::min<std::uint64_t>(kMaxPages, total + r.length / kPageSize);
  }
  page_count_ = static_cast<PagePosition>(total);
}

std::optional<std::uint64_t> PageSource::FileOffsetOf(PagePosition position) const {
  if (position >= page_count_) return std::nullopt;
  // The last range whose first page is not after the position.
  auto it = std::upper_bound(first_page_.begin(), first_page_.end(), position);
  if (it == first_page_.begin()) return std::nullopt;
  const std::size_t r = static_cast<std::size_t>(it - first_page_.begin()) - 1;
  const std::uint64_t within = position - first_page_[r];
  if (within >= ranges_[r].length / kPageSize) return std::nullopt;
  return ranges_[r].offset + within * kPageSize;
}

bool PageSource::ReadPage(PagePosition position, std::span<std::uint8_t> out) const {
  if (out.size() < kPageSize) return false;
  const auto offset = FileOffsetOf(position);
  if (!offset) return false;
  return file_.ReadAt(*offset, out.data(), kPageSize) == kPageSize;
}

}  // namespace vx
