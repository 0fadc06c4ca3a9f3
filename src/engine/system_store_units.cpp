// Pages of system tables whose allocation unit the server numbered from the
// user range: their headers do not carry the table's object id, so the
// scan's routing by header cannot find them. SysRowSets and SysAllocUnits
// (read by then) name each one's unit; its pages are taken from the page
// directory by unit.
#include <unordered_map>

#include "catalog/system_row_reader.h"
#include "engine/page_classifier.h"
#include "engine/quorvel_sql_parser.h"
#include "storage/page_format.h"

namespace vx {

namespace {

constexpr std::uint8_t kInRowUnit = 1;

std::uint32_t HeaderObjectId(std::uint64_t unit) { return static_cast<std::uint32_t>((unit >> 16) & 0xFFFFFFFFu); }
std::uint64_t HeaderIndexId(std::uint64_t unit) { return unit >> 48; }

}  // namespace

void CQuorvelSQLParser::RouteStoresByUnit() {
  if (VersionFamily == 0) return;
  TableStore* rowsets = sys_tables_2008_->Find("SysRowSets");
  TableStore* units = sys_tables_2008_->Find("SysAllocUnits");
  if (!rowsets || !units) return;
  std::unordered_map<std::uint64_t, std::uint64_t> in_row_unit;  // rowset -> its in-row unit
  WalkSystemRows(*units, nullptr, [&](const SystemRow& row) {
    if (row.Byte("type") == kInRowUnit)
      in_row_unit[static_cast<std::uint64_t>(row.Int64("ownerid"))] = static_cast<std::uint64_t>(row.Int64("auid"));
  });
  struct Pending {
    std::size_t store;
    std::uint64_t unit;
  };
  std::vector<Pending> pending;
  WalkSystemRows(*rowsets, nullptr, [&](const SystemRow& row) {
    const auto object_id = static_cast<std::uint32_t>(row.Int32("idmajor"));
    const auto index_id = static_cast<std::uint32_t>(row.Int32("idminor"));
    const std::uint32_t form_index = object_id > 13 ? 1 : 0;
    if (index_id != form_index) return;
    const auto store = SelectSystemStore(VersionFamily, kDataPage, static_cast<std::uint16_t>(form_index), object_id);
    if (!store) return;
    const auto unit = in_row_unit.find(static_cast<std::uint64_t>(row.Int64("rowsetid")));
    if (unit == in_row_unit.end()) return;
    // A unit in the (object id, index id) form was routed by the scan.
    if (HeaderObjectId(unit->second) == object_id && HeaderIndexId(unit->second) == form_index) return;
    // A system table has one such unit; a second row naming the store again is not followed.
    for (const Pending& p : pending)
      if (p.store == *store) return;
    pending.push_back({*store, unit->second});
  });
  for (const Pending& p : pending) {
    TableStore* store = RoutedStore(static_cast<std::uint32_t>(p.store));
    if (!store) continue;
    // Copied: reading rows may index the directory again.
    const std::vector<std::uint32_t> entries = DirectoryEntriesOf(HeaderObjectId(p.unit));
    for (const std::uint32_t k : entries) {
      if (IsStopRequested()) return;
      if (k >= PageDirectory.page_numbers.size()) continue;
      const auto n = static_cast<PagePosition>(PageDirectory.page_numbers[k]);
      if (page_index_.IsSuperseded(n) || page_index_.TypeAt(n) != kDataPage || store->HasReadPage(n)) continue;
      PagePosition next = kNoPage, prev = kNoPage;
      // The unit check leaves out the pages of other units of that number.
      if (ReadPageRows(n, *store, next, prev, 0, p.unit)) store->AddReadPage(n);
    }
  }
}

}  // namespace vx
