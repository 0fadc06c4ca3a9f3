#include "engine/owned_pages.h"

#include <algorithm>
#include <array>
#include <set>

#include "engine/page_verification.h"
#include "storage/page_format.h"

namespace vx {

namespace {

bool IsZeroPosition(const PageIndex& index, PagePosition n) {
  return index.IsRecorded(n) && !index.IsIndexed(n) && !index.IsSuperseded(n);
}

}  // namespace

ZeroPageIds::ZeroPageIds(const CQuorvelSQLParser& engine) {
  const PageIndex& index = engine.Pages();
  std::array<std::uint8_t, kPageSize> page{};
  // The id of a sound neighbour at position m, if it has one.
  auto id_at = [&](PagePosition m) -> std::optional<PageId> {
    if (!index.IsIndexed(m) && !index.IsSuperseded(m)) return std::nullopt;
    if (!engine.ReadRawPage(m, page)) return std::nullopt;
    const PageHeader h = ReadPageHeader(ByteSpan(page));
    return PageId{h.own_file, h.own_page};
  };
  const PagePosition count = index.PageCount();
  for (PagePosition n = 0; n < count; ++n) {
    if (!IsZeroPosition(index, n)) continue;
    ++count_;
    for (std::uint32_t d = 1; d < kPagesPerExtent; ++d) {
      // A neighbour before: the zero page is d pages after it, in its extent.
      if (n >= d) {
        if (const auto id = id_at(n - d)) {
          if (id->page / kPagesPerExtent == (std::uint64_t{id->page} + d) / kPagesPerExtent) {
            ids_.insert(Key({id->file, id->page + d}));
            break;
          }
        }
      }
      if (std::uint64_t{n} + d < count) {
        if (const auto id = id_at(n + d)) {
          if (id->page >= d && id->page / kPagesPerExtent == (id->page - d) / kPagesPerExtent) {
            ids_.insert(Key({id->file, id->page - d}));
            break;
          }
        }
      }
    }
  }
}

OwnedPageCensus CensusOfTable(CQuorvelSQLParser& engine, std::uint32_t object_id, std::uint64_t allocation_unit,
                              const ZeroPageIds& zero_pages) {
  OwnedPageCensus census;
  const bool by_unit = engine.VersionFamily != 0;
  if (by_unit && allocation_unit == 0) return census;
  const auto listed_under = by_unit ? static_cast<std::uint32_t>(allocation_unit >> 16) : object_id;
  const PageIndex& index = engine.Pages();
  const ST_PageDirectory& directory = engine.Directory();
  std::array<std::uint8_t, kPageSize> page{};

  // Every page the unit's IAM pages name, once.
  std::set<std::pair<std::uint16_t, std::uint32_t>> owned;
  const std::vector<std::uint32_t> entries = engine.DirectoryEntriesOf(listed_under);
  for (const std::uint32_t k : entries) {
    if (k >= directory.page_numbers.size()) continue;
    const PagePosition n = directory.page_numbers[k];
    if (index.TypeAt(n) != kIamPage || index.IsSuperseded(n)) continue;
    if (!engine.ReadRawPage(n, page)) continue;
    RestoreTornBits(page);
    const PageHeader h = ReadPageHeader(ByteSpan(page));
    const bool mine = by_unit ? PageBelongsToUnit(h, allocation_unit) : h.object_id == object_id && h.index_id <= 1;
    if (!mine) continue;
    const auto iam = ReadIamPage(ByteSpan(page));
    if (!iam) continue;
    census.allocation_known = true;
    for (const PageId& id : iam->single_pages) owned.insert({id.file, id.page});
    for (const PageId& first : iam->extents)
      for (std::uint32_t p = 0; p < kPagesPerExtent; ++p) owned.insert({first.file, first.page + p});
  }

  for (const auto& [file, page_id] : owned) {
    // Pages of an owned extent that the PFS calls free hold nothing of the table.
    if (engine.IsPageAllocated(file, page_id) == false) continue;
    ++census.expected;
    const auto n = engine.FindPagePosition(file, page_id);
    if (!n || !engine.ReadRawPage(*n, page)) {
      ++(zero_pages.Contains({file, page_id}) ? census.zero_filled : census.missing);
      continue;
    }
    ++census.present;
    const PageCheck check = VerifyPage(ByteSpan(page), file, page_id);
    census.checksum_failures += check.checksum_failed ? 1 : 0;
    census.torn += check.torn ? 1 : 0;
    census.bad_headers += check.bad_header ? 1 : 0;
  }
  return census;
}

}  // namespace vx
