// Fuzzes the derivation of the catalogue from system rows: the object
// catalogue walks and the column builders that write each table's
// descriptor file. Input: one option byte (version family, which builder
// passes) and whole 8192-byte pages whose rows are decoded into the system
// table each page would feed, as the scan does, without the scan's checks
// in the way; whole pages from real backups are inputs as they are.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog/column_info.h"
#include "catalog/object_catalog.h"
#include "catalog/sys_tables.h"
#include "engine/page_classifier.h"
#include "records/row_decoder.h"
#include "storage/page_format.h"
#include "support/scratch_folder.h"

namespace {

std::string g_folder;

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

void StoreEveryRow(vx::ByteSpan page, vx::TableStore& store, int family) {
  vx::RowDecodeContext context;
  context.version_family = family;
  const vx::PageHeader h = vx::ReadPageHeader(page);
  for (std::size_t slot = 0; slot < h.slot_count && slot < 8189; ++slot) {
    const std::uint16_t offset = vx::SlotOffset(page, slot);
    if (!vx::IsUsableRowOffset(offset)) continue;
    std::vector<vx::ITEM> row;
    vx::ParseRowValues(page, offset, store, context, row);
    if (!row.empty()) store.StoreRow(std::move(row), 0, {});
  }
}

// Decodes the pages into `tables` (store chosen as the scan chooses it, or
// by object id when the page feeds none).
template <typename Tables>
void Fill(Tables& tables, std::size_t store_count, const std::uint8_t* pages, std::size_t bytes, int family) {
  for (std::size_t at = 0; at + vx::kPageSize <= bytes; at += vx::kPageSize) {
    std::vector<std::uint8_t> page(pages + at, pages + at + vx::kPageSize);
    vx::RestoreTornBits(page);
    const vx::PageHeader h = vx::ReadPageHeader(page);
    const std::size_t store =
        vx::SelectSystemStore(family, h.type, h.index_id, h.object_id).value_or(h.object_id % store_count);
    StoreEveryRow(page, tables.Store(store < store_count ? store : 0), family);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/vexmora-fuzz-catalog-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 0;
  g_folder = folder;
  vx::ScratchFolder::Set(vx::ScratchFolder::BaseFor(g_folder));
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t options = data[0];
  const int family = options % 3;
  const std::uint8_t* pages = data + 1;
  const std::size_t bytes = size - 1;
  const vx::StopCallback never = [] { return false; };
  vx::ColumnBuildContext context;
  context.stop = never;
  context.report_error = [](const std::string&) {};
  context.column_rows_missing = (options & 0x04) != 0;
  vx::ObjectCatalog catalog;
  if (family == 0) {
    auto tables = std::make_unique<vx::CQuorvelSysTables2000>();
    Fill(*tables, vx::CQuorvelSysTables2000::kStoreCount, pages, bytes, family);
    vx::BuildObjectCatalog2000(*tables, never, catalog);
    vx::BuildColumnInfo2000(*tables, context);
  } else if (family == 1) {
    auto tables = std::make_unique<vx::CQuorvelSysTables2005>();
    Fill(*tables, tables->StoreCount(), pages, bytes, family);
    vx::BuildObjectCatalog2005(*tables, never, catalog);
    vx::BuildColumnInfo2005(*tables, context);
  } else {
    auto tables = std::make_unique<vx::CQuorvelSysTables2008>();
    Fill(*tables, tables->StoreCount(), pages, bytes, family);
    vx::BuildObjectCatalog2005(*tables, never, catalog);
    vx::BuildColumnInfo2008(*tables, context);
  }
  // The descriptor files of this input go; the next input writes its own.
  std::error_code ec;
  std::filesystem::remove_all(vx::ScratchFolder::Get() + "COLUMNINFO", ec);
  return 0;
}
