// Where every page of the scanned data sits: (file id, page id) -> position,
// built from the pages' own headers, plus the chain links of every page kept
// in memory so chain walks never go back to the disk.
//
// A backup holds only allocated extents, so a page's position is not its
// page id; links between pages are page ids and are resolved here. When the
// same page occurs twice (a re-sent copy in a later stream), the later copy
// supersedes the earlier one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "storage/page_format.h"
#include "engine/page_source.h"

namespace vx {

struct PageLinks {
  PagePosition next = kNoPage;
  PagePosition prev = kNoPage;
};

class PageIndex {
 public:
  // Forgets everything and makes room for `page_count` positions.
  void Reset(PagePosition page_count);

  // Records the page read at a position. Zero pages are not indexed.
  void Record(PagePosition position, const PageHeader& header, bool zero_page);

  PagePosition PageCount() const { return static_cast<PagePosition>(entries_.size()); }

  // Position of the winning copy of a page.
  std::optional<PagePosition> Find(std::uint16_t file_id, std::uint32_t page_id) const;

  // Position a stored page link leads to: the indexed page, or, for a page
  // id the index does not know, the page id taken as a position. Page id 0
  // means no link.
  PagePosition Resolve(std::uint16_t file_id, std::uint32_t page_id) const;

  // The resolved links of the page recorded at a position (none for
  // positions never recorded).
  PageLinks Links(PagePosition position) const;

  bool IsRecorded(PagePosition position) const;
  bool IsIndexed(PagePosition position) const;
  // True when a later copy of the same page was met.
  bool IsSuperseded(PagePosition position) const;
  // Page type recorded at a position (0 when none).
  std::uint8_t TypeAt(PagePosition position) const;
  std::uint32_t ObjectIdAt(PagePosition position) const;

  std::uint64_t SupersededCount() const { return superseded_count_; }
  // Pages per page type among the recorded pages that are not superseded
  // (zero pages count under type 0).
  std::array<std::uint64_t, 256> TypeCounts() const;

 private:
  enum State : std::uint8_t { kUnseen = 0, kZero, kIndexed, kSuperseded };
  struct Entry {
    std::uint32_t prev_page = 0;
    std::uint32_t next_page = 0;
    std::uint32_t object_id = 0;
    std::uint16_t prev_file = 0;
    std::uint16_t next_file = 0;
    std::uint8_t type = 0;
    std::uint8_t state = kUnseen;
  };
  static std::uint64_t Key(std::uint16_t file_id, std::uint32_t page_id) {
    return (static_cast<std::uint64_t>(file_id) << 32) | page_id;
  }

  // (file id, page id) -> position. A backup holds the pages of a file
  // densely from page 0: ids below dense_limit_ of the first few files
  // index an array per file; any other id goes to an open-addressing table
  // (at most half full; a slot whose position is kNoPage is free).
  static constexpr std::size_t kDenseFiles = 8;
  struct DenseFile {
    std::uint16_t file_id = 0;
    std::vector<PagePosition> positions;  // kNoPage where none
  };
  struct Slot {
    std::uint64_t key = 0;
    PagePosition position = kNoPage;
  };
  // The cell holding the position of (file id, page id), made when missing.
  PagePosition* Cell(std::uint16_t file_id, std::uint32_t page_id);
  Slot& SlotFor(std::uint64_t key);
  void Grow();
  const Slot* FindSlot(std::uint64_t key) const;

  std::vector<Entry> entries_;
  std::vector<DenseFile> dense_;
  std::uint64_t dense_limit_ = 0;
  std::vector<Slot> slots_;
  std::size_t used_slots_ = 0;
  std::uint64_t superseded_count_ = 0;
};

}  // namespace vx
