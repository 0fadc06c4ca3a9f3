// The scanned data as one sequence of 8192-byte pages: one or more byte
// ranges of the source files (the data streams of a backup set, of its
// stripes and of a differential read on top, or the whole of a raw data
// file), numbered by position across all of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/random_access_file.h"

namespace vx {

// Position of a page in the scanned data; kNoPage stands for "none".
using PagePosition = std::uint32_t;
inline constexpr PagePosition kNoPage = 0xFFFFFFFFu;

struct DataRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint16_t file = 0;  // index into the files opened
};

class PageSource {
 public:
  // Opens the files the ranges lie in (file 0 first); false when any of
  // them cannot be opened.
  bool Open(const std::vector<std::string>& paths);
  bool Open(const std::string& path) { return Open(std::vector<std::string>{path}); }
  void Close();
  bool IsOpen() const { return !files_.empty() && files_.front().IsOpen(); }
  std::size_t FileCount() const { return files_.size(); }
  std::uint64_t FileSize(std::size_t file = 0) const { return file < files_.size() ? files_[file].Size() : 0; }
  const RandomAccessFile& File(std::size_t file = 0) const;

  // Sets the ranges that hold pages, in scan order. Bytes that do not fill
  // a whole page at the end of a range are not part of the sequence.
  void SetRanges(std::vector<DataRange> ranges);
  const std::vector<DataRange>& Ranges() const { return ranges_; }
  // Position of the first page of range r.
  PagePosition FirstPageOf(std::size_t r) const { return r < first_page_.size() ? first_page_[r] : PageCount(); }

  // Number of pages in all ranges together.
  PagePosition PageCount() const { return page_count_; }

  // Offset of the page at a position in its file, or nothing past the
  // last page.
  std::optional<std::uint64_t> FileOffsetOf(PagePosition position) const;
  // The file that holds the page at a position (0 past the last page).
  std::uint16_t FileOf(PagePosition position) const;

  // Reads exactly one page; false when the page is not in the data or the
  // file ends before it. Pages asked for in ascending order are read ahead
  // in larger blocks.
  bool ReadPage(PagePosition position, std::span<std::uint8_t> out) const;

  // Reads up to n bytes at an offset of a file; returns the count read.
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) const { return ReadAt(0, offset, buffer, n); }
  std::size_t ReadAt(std::size_t file, std::uint64_t offset, void* buffer, std::size_t n) const {
    return file < files_.size() ? files_[file].ReadAt(offset, buffer, n) : 0;
  }

 private:
  // Pages read together once a run of ascending reads is seen.
  static constexpr std::uint32_t kReadAheadPages = 32;

  // The range holding a position and the position's page within it.
  bool Locate(PagePosition position, std::size_t& range, std::uint64_t& within) const;

  std::vector<RandomAccessFile> files_;
  std::vector<DataRange> ranges_;
  std::vector<PagePosition> first_page_;
  PagePosition page_count_ = 0;

  // Read-ahead block: pages [block_first_, block_first_ + block_pages_).
  mutable std::vector<std::uint8_t> block_;
  mutable PagePosition block_first_ = 0;
  mutable std::uint32_t block_pages_ = 0;
  mutable PagePosition last_read_ = kNoPage;
};

}  // namespace vx
