#include "api/completeness.h"

#include <fmt/format.h>

#include <array>

#include "api/database.h"
#include "catalog/column_descriptor_file.h"
#include "engine/database_access.h"
#include "engine/owned_pages.h"
#include "engine/page_verification.h"
#include "storage/page_format.h"
#include "storage/table_store.h"

namespace vx::api {

namespace {

// Object ids below this are the server's own tables and allocation pages.
constexpr std::uint32_t kFirstUserObjectId = 100;

std::string Count(std::uint64_t n, const char* one, const char* many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

TableCompleteness PagesOf(CQuorvelSQLParser& engine, const CatalogObject& table, const ZeroPageIds& zero_pages) {
  TableCompleteness t;
  t.object_id = table.id;
  t.label = table.Label();
  t.rows_catalogued = table.row_count;
  TableStore layout(t.label);
  t.layout_known = LoadColumnDescriptor(layout, ColumnInfoFilePath(table.id));
  const OwnedPageCensus census =
      CensusOfTable(engine, table.id, t.layout_known ? layout.InRowAllocationUnit() : 0, zero_pages);
  t.allocation_known = census.allocation_known;
  t.pages_expected = census.expected;
  t.pages_present = census.present;
  t.pages_zero_filled = census.zero_filled;
  t.pages_missing = census.missing;
  t.checksum_failures = census.checksum_failures;
  t.torn_pages = census.torn;
  t.bad_headers = census.bad_headers;
  return t;
}

}  // namespace

std::uint64_t TableCompleteness::RowsLost() const {
  if (!rows_catalogued || *rows_catalogued <= 0) return 0;
  const auto catalogued = static_cast<std::uint64_t>(*rows_catalogued);
  const std::uint64_t read = rows_recovered.value_or(0);
  if (!layout_known) return catalogued;
  if (!rows_recovered) return 0;
  return read < catalogued ? catalogued - read : 0;
}

bool TableCompleteness::Complete() const {
  // A table without a layout loses what it holds; the server's own tables
  // that nothing counts and nothing allocates hold nothing known.
  if (!layout_known && (rows_catalogued.value_or(0) > 0 || pages_expected > 0)) return false;
  return pages_zero_filled == 0 && pages_missing == 0 && DamagedPages() == 0 && rows_from_damaged_pages == 0 &&
         RowsLost() == 0 && moved_rows_missing == 0 && moved_rows_unmatched == 0 && unreadable_values == 0;
}

std::string TableCompleteness::Problems() const {
  std::vector<std::string> parts;
  if (!layout_known && Complete()) {
    parts.push_back("not read: the column layout of this table is not known");
  } else if (!layout_known) {
    parts.push_back("the column layout of this table is not known, no row could be read");
    if (rows_catalogued) parts.push_back(Count(static_cast<std::uint64_t>(std::max<std::int64_t>(*rows_catalogued, 0)),
                                               "row catalogued", "rows catalogued"));
  } else if (RowsLost() > 0) {
    parts.push_back(fmt::format("{}, {} recovered", Count(static_cast<std::uint64_t>(*rows_catalogued),
                                                          "row catalogued", "rows catalogued"),
                                rows_recovered.value_or(0)));
  }
  if (layout_known && !allocation_known && RowsLost() > 0)
    parts.push_back("no allocation page of the table is in the backup");
  if (pages_zero_filled > 0)
    parts.push_back(fmt::format("{} of {} pages zero-filled in the backup", pages_zero_filled, pages_expected));
  if (pages_missing > 0)
    parts.push_back(fmt::format("{} of {} pages not in the backup", pages_missing, pages_expected));
  if (checksum_failures > 0) parts.push_back(Count(checksum_failures, "page with a wrong checksum",
                                                   "pages with a wrong checksum"));
  if (torn_pages > 0) parts.push_back(Count(torn_pages, "torn page", "torn pages"));
  if (bad_headers > 0) parts.push_back(Count(bad_headers, "page with a damaged header", "pages with damaged headers"));
  if (rows_from_damaged_pages > 0)
    parts.push_back(Count(rows_from_damaged_pages, "row read from a damaged page", "rows read from damaged pages"));
  if (moved_rows_missing > 0)
    parts.push_back(Count(moved_rows_missing, "moved row whose new place is not in the backup",
                          "moved rows whose new place is not in the backup"));
  if (moved_rows_unmatched > 0)
    parts.push_back(Count(moved_rows_unmatched, "moved row whose old place does not point to it (read anyway)",
                          "moved rows whose old place does not point to them (read anyway)"));
  if (unreadable_values > 0)
    parts.push_back(Count(unreadable_values, "compressed value that could not be rebuilt (written as NULL)",
                          "compressed values that could not be rebuilt (written as NULL)"));
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

std::size_t SetCompleteness::IncompleteTables() const {
  std::size_t n = 0;
  for (const TableCompleteness& t : tables) n += t.Complete() ? 0 : 1;
  return n;
}

bool SetCompleteness::Complete() const {
  return IncompleteTables() == 0 && pages.Damaged() == 0 && pages.past_end == 0 && !file_truncated &&
         missing_parts.empty();
}

TableCompleteness CheckTablePages(Database& db, const CatalogObject& table) {
  CQuorvelSQLParser& engine = DatabaseAccess::Engine(db);
  const ZeroPageIds zero_pages(engine);
  return PagesOf(engine, table, zero_pages);
}

std::vector<TableCompleteness> CheckTablePages(Database& db, const std::vector<const CatalogObject*>& tables) {
  CQuorvelSQLParser& engine = DatabaseAccess::Engine(db);
  const ZeroPageIds zero_pages(engine);
  std::vector<TableCompleteness> out;
  out.reserve(tables.size());
  for (const CatalogObject* table : tables)
    if (table) out.push_back(PagesOf(engine, *table, zero_pages));
  return out;
}

void AddRowsRead(TableCompleteness& table, const ReadTally& tally) {
  table.rows_recovered = tally.rows;
  table.rows_from_damaged_pages = tally.rows_from_damaged_pages;
  table.moved_rows_missing = tally.moved_rows_missing;
  table.moved_rows_unmatched = tally.moved_rows_unmatched;
  table.unreadable_values = tally.unreadable_values;
}

PageVerification VerifyAllPages(Database& db, Progress* progress) {
  const CQuorvelSQLParser& engine = DatabaseAccess::Engine(db);
  PageVerification v;
  std::array<std::uint8_t, kPageSize> page{};
  const PagePosition count = engine.PageCount();
  if (progress) progress->BeginPhase(0, count);
  for (PagePosition n = 0; n < count; ++n) {
    if (progress) {
      progress->Step();
      if (progress->StopRequested()) break;
    }
    ++v.pages;
    if (!engine.ReadRawPage(n, page)) {
      ++v.past_end;
      continue;
    }
    const PageCheck check = VerifyPage(ByteSpan(page));
    v.zero_filled += check.zero_filled ? 1 : 0;
    v.unformatted += check.unformatted ? 1 : 0;
    v.checksum_failures += check.checksum_failed ? 1 : 0;
    v.torn += check.torn ? 1 : 0;
    v.bad_headers += check.bad_header ? 1 : 0;
    if (check.Damaged() && ReadPageHeader(ByteSpan(page)).object_id < kFirstUserObjectId) ++v.damaged_system_pages;
  }
  return v;
}

Result<SetCompleteness> CheckDatabase(Database& db, Progress* progress) {
  SetCompleteness set;
  set.missing_parts = db.missing_parts();
  set.pages = VerifyAllPages(db, progress);
  if (progress && progress->StopRequested()) return Status::Stopped();
  CQuorvelSQLParser& engine = DatabaseAccess::Engine(db);
  const ZeroPageIds zero_pages(engine);
  for (const CatalogObject& object : db.catalog().Objects()) {
    if (!object.IsUserTable()) continue;
    TableCompleteness t = PagesOf(engine, object, zero_pages);
    if (t.layout_known) {
      ReadOptions options;
      // Counting rows needs no off-row value.
      options.large_values = LargeValues::kText;
      auto cursor = db.OpenTable(object.id, options, progress);
      if (cursor.ok()) {
        while ((*cursor)->Next()) {
        }
        if ((*cursor)->status().IsStopped()) return Status::Stopped();
        AddRowsRead(t, (*cursor)->tally());
      } else {
        t.layout_known = false;
      }
    }
    set.tables.push_back(std::move(t));
  }
  return set;
}

std::string IncompleteTableLine(const TableCompleteness& table) {
  return fmt::format("{}: {}", table.label, table.Problems());
}

std::string CompletenessSummary(const SetCompleteness& set) {
  std::uint64_t rows = 0, lost = 0;
  for (const TableCompleteness& t : set.tables) {
    rows += t.rows_recovered.value_or(0);
    lost += t.RowsLost();
  }
  if (set.Complete())
    return fmt::format("complete: {}, {} recovered", Count(set.tables.size(), "table", "tables"),
                       Count(rows, "row", "rows"));
  std::string text =
      set.tables.empty()
          ? std::string("INCOMPLETE: no user table found")
          : fmt::format("INCOMPLETE: {} of {} lost or damaged data; {} recovered", set.IncompleteTables(),
                        Count(set.tables.size(), "table", "tables"), Count(rows, "row", "rows"));
  if (lost > 0) text += fmt::format(", {} catalogued not recovered", lost);
  if (set.file_truncated) text += "; the file ends before the set's data does";
  if (!set.missing_parts.empty())
    text += fmt::format("; {} of the backup missing", Count(set.missing_parts.size(), "piece", "pieces"));
  if (set.pages.past_end > 0)
    text += fmt::format("; {} past the end of the file", Count(set.pages.past_end, "page", "pages"));
  if (set.pages.Damaged() > 0) text += fmt::format("; {} damaged", Count(set.pages.Damaged(), "page", "pages"));
  if (set.pages.damaged_system_pages > 0)
    text += fmt::format(" ({} of the catalogue: names and layouts may be wrong)", set.pages.damaged_system_pages);
  return text;
}

}  // namespace vx::api
