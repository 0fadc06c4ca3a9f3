// Fuzzes page classification, chain walking and row decoding: the input is
// a raw sequence of pages (the first byte picks the version family and a
// few engine options), scanned as a data file and, page by page, decoded
// against a system-table layout.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/sys_tables.h"
#include "engine/page_classifier.h"
#include "storage/page_format.h"
#include "engine/quorvel_sql_parser.h"
#include "records/row_decoder.h"

namespace {

void DecodeEveryRow(vx::ByteSpan page, vx::TableStore& table, int family) {
  vx::RowDecodeContext context;
  context.version_family = family;
  const vx::PageHeader h = vx::ReadPageHeader(page);
  for (std::size_t slot = 0; slot < h.slot_count && slot < 8189; ++slot) {
    const std::uint16_t offset = vx::SlotOffset(page, slot);
    if (!vx::IsUsableRowOffset(offset)) continue;
    std::vector<vx::ITEM> row;
    vx::ParseRowValues(page, offset, table, context, row);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t options = data[0];
  const int family = static_cast<int>(options % 3);
  const std::uint8_t* pages = data + 1;
  const std::size_t bytes = size - 1;

  // Page by page, without the engine.
  vx::CQuorvelSysTables2000 sys2000;
  vx::CQuorvelSysTables2008 sys2008;
  for (std::size_t at = 0; at + vx::kPageSize <= bytes; at += vx::kPageSize) {
    std::vector<std::uint8_t> page(pages + at, pages + at + vx::kPageSize);
    vx::RestoreTornBits(page);
    const vx::PageHeader h = vx::ReadPageHeader(page);
    // The store the page would feed, or any layout when it feeds none.
    const std::size_t count = family == 0 ? vx::CQuorvelSysTables2000::kStoreCount : sys2008.StoreCount();
    const std::size_t store =
        vx::SelectSystemStore(family, h.type, h.index_id, h.object_id).value_or(h.object_id % count);
    DecodeEveryRow(page, family == 0 ? sys2000.Store(store) : sys2008.Store(store), family);
  }

  // The whole scan over the same bytes as a data file.
  const int fd = memfd_create("fuzz-pages", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t written = 0;
  while (written < bytes) {
    const ssize_t n = write(fd, pages + written, bytes - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  vx::CQuorvelSQLParser engine;
  engine.VersionFamily = (options & 0x80) ? -1 : family;
  engine.ConsiderAllPagesCorrupted = (options & 0x40) == 0;
  engine.SkipUnallocatedPages = (options & 0x20) == 0;
  engine.ChunkSize = (options & 0x10) ? 8192 : 65536;
  (void)engine.RunScan("/proc/self/fd/" + std::to_string(fd));
  vx::PagePosition next = 0, prev = 0;
  for (vx::PagePosition n = 0; n < engine.PageCount() && n < 64; ++n) {
    engine.ReadPageRows(n, *engine.SystemStore(0), next, prev, 0, vx::AllocationUnitOf(1, 34));
    (void)engine.ReadPageLinks(n);
  }
  close(fd);
  return 0;
}
