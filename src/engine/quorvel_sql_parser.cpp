#include "engine/quorvel_sql_parser.h"

#include <algorithm>

#include "backup/page_head_capture.h"
#include "engine/page_classifier.h"
#include "support/file_manager.h"

namespace vx {

CQuorvelSQLParser::CQuorvelSQLParser()
    : sys_tables_2000_(std::make_unique<CQuorvelSysTables2000>()),
      sys_tables_2008_(std::make_unique<CQuorvelSysTables2008>()) {}

CQuorvelSQLParser::~CQuorvelSQLParser() = default;

void CQuorvelSQLParser::ConfigureForSet(const CSetName& set) {
  IsBackupSource = true;
  DataOffset = set.data_offset;
  DataLength = static_cast<std::int64_t>(std::min<std::uint64_t>(set.data_length, INT64_MAX));
  DataStreams = set.streams;
  VersionFamily = VersionFamilyOf(set.version);
}

TableStore* CQuorvelSQLParser::SystemStore(std::size_t index) {
  if (VersionFamily == 0) return index < CQuorvelSysTables2000::kStoreCount ? &sys_tables_2000_->Store(index) : nullptr;
  return index < sys_tables_2008_->StoreCount() ? &sys_tables_2008_->Store(index) : nullptr;
}

std::size_t CQuorvelSQLParser::SystemStoreCount() const {
  return VersionFamily == 0 ? CQuorvelSysTables2000::kStoreCount : sys_tables_2008_->StoreCount();
}

bool CQuorvelSQLParser::RunScan(const std::string& path) {
  return ScanMode == 0 ? StandardScan(path) : AdvancedScan(path);
}

bool CQuorvelSQLParser::StandardScan(const std::string& path) {
  row_file_folder_.clear();
  return Scan(path, false);
}

bool CQuorvelSQLParser::AdvancedScan(const std::string& path) {
  // The row files of the system stores start empty.
  CFileManager files;
  row_file_folder_ = files.GetRowFileFolder();
  files.DeleteFolderTree(row_file_folder_);
  files.CreateFolderPath(row_file_folder_);
  return Scan(path, true);
}

std::vector<DataRange> CQuorvelSQLParser::ScanRanges() const {
  std::vector<DataRange> ranges;
  if (!IsBackupSource) {
    ranges.push_back({0, static_cast<std::uint64_t>(std::max<std::int64_t>(DataLength, 0))});
    return ranges;
  }
  if (DataStreams.empty()) {
    ranges.push_back({DataOffset, static_cast<std::uint64_t>(std::max<std::int64_t>(DataLength, 0))});
    return ranges;
  }
  for (const DataStream& s : DataStreams) {
    if (s.compressed) continue;  // not pages
    ranges.push_back({s.offset, s.length, s.file});
  }
  return ranges;
}

bool CQuorvelSQLParser::DetectVersion(bool advanced) {
  // Byte 100 of page 9, the database boot page, holds the version number.
  constexpr std::uint64_t kBootPage = 9;
  constexpr std::size_t kVersionOffset = 100;
  const bool asked = VersionFamily == -1 && (advanced || !IsBackupSource);
  if (!asked) return true;
  std::array<std::uint8_t, 2> raw{};
  if (!IsBackupSource) {
    if (source_.FileSize() <= 73830) return true;
    if (source_.ReadAt(kBootPage * kPageSize + kVersionOffset, raw.data(), raw.size()) != raw.size()) raw = {};
  } else {
    const auto offset = source_.FileOffsetOf(static_cast<PagePosition>(kBootPage));
    if (!offset) return true;
    const std::uint16_t file = source_.FileOf(static_cast<PagePosition>(kBootPage));
    if (source_.ReadAt(file, *offset + kVersionOffset, raw.data(), raw.size()) != raw.size()) raw = {};
  }
  const std::int16_t version = I16(ByteSpan(raw), 0);
  VersionFamily = (version == 611 || version == 612) ? 1 : (version < 611 ? 0 : 2);
  const std::int16_t highest = advanced ? 852 : 896;
  if (version < 500 || version > highest) {
    SetErrorText(kVersionError);
    return false;
  }
  return true;
}

bool CQuorvelSQLParser::Scan(const std::string& path, bool advanced) {
  if (IsStopRequested()) return false;
  ScanMode = advanced ? 1 : 0;  // where the stores keep their rows
  if (ChunkSize <= 0 || ChunkSize % static_cast<std::int64_t>(kPageSize) != 0) {
    SetErrorText(kChunkSizeError);
    return false;
  }
  source_.Close();
  std::vector<std::string> paths{path};
  paths.insert(paths.end(), MoreSourcePaths.begin(), MoreSourcePaths.end());
  if (!source_.Open(paths)) {
    SetErrorText(kOpenError);
    return false;
  }
  SourcePath = path;
  if (!IsBackupSource) DataLength = static_cast<std::int64_t>(std::min<std::uint64_t>(source_.FileSize(), INT64_MAX));
  source_.SetRanges(ScanRanges());
  if (!DetectVersion(advanced)) return false;

  ReadLoop();
  FinishClassification();
  RouteStoresByUnit();

  BuildObjectCatalogue();
  return RunColumnBuilder(advanced);
}

void CQuorvelSQLParser::ReadLoop() {
  const std::size_t chunk = static_cast<std::size_t>(ChunkSize);
  const std::size_t pages_per_chunk = chunk / kPageSize;
  const auto& ranges = source_.Ranges();

  std::int64_t whole_chunks = 0;
  for (const DataRange& r : ranges) whole_chunks += static_cast<std::int64_t>(r.length / chunk);
  if (ProgressRangeCallback) ProgressRangeCallback(0, whole_chunks + 1);

  page_index_.Reset(source_.PageCount());
  allocation_.Clear();
  PageDirectory.Clear();
  directory_by_object_.clear();
  directory_indexed_ = false;
  routed_.clear();
  std::vector<std::uint8_t> buffer(chunk);
  // The backup-set search of this same file may have kept the page heads
  // already: those streams are classified without reading them again.
  std::optional<PageHeadCapture> captured;
  std::size_t captured_file = 0;
  for (; captured_file < source_.FileCount() && !captured; ++captured_file)
    captured = PageHeadCapture::TakePublished(source_.File(captured_file));
  if (captured) --captured_file;

  // Classifies the whole pages of one read; false when Stop was reported.
  auto classify = [&](std::size_t bytes, PagePosition first) {
    for (std::size_t k = 0; k < bytes / kPageSize; ++k) {
      if (IsStopRequested()) return false;
      const std::uint64_t n = static_cast<std::uint64_t>(first) + k;
      if (n >= source_.PageCount()) return true;
      if (!IsStopRequested()) ClassifyPage(std::span<std::uint8_t>(buffer.data() + k * kPageSize, kPageSize),
                                           static_cast<PagePosition>(n));
    }
    return true;
  };
  // The same for the kept heads of pages [page, page + count) of a stream.
  auto classify_heads = [&](const PageHeadCapture::Stream& heads, std::uint64_t page, std::uint64_t count,
                            PagePosition first) {
    count = page < heads.pages ? std::min(count, heads.pages - page) : 0;
    for (std::uint64_t k = 0; k < count; ++k) {
      if (IsStopRequested()) return false;
      const std::uint64_t n = static_cast<std::uint64_t>(first) + k;
      if (n >= source_.PageCount()) return true;
      if (!IsStopRequested()) ClassifyHeader(ReadPageHeader(heads.Head(page + k)), static_cast<PagePosition>(n), {});
    }
    return true;
  };

  for (std::size_t r = 0; r < ranges.size(); ++r) {
    const DataRange& range = ranges[r];
    const PagePosition base = source_.FirstPageOf(r);
    const PageHeadCapture::Stream* heads =
        captured && range.file == captured_file ? captured->Find(range.offset, range.length) : nullptr;
    const std::uint64_t n = range.length / chunk;
    for (std::uint64_t j = 0; j < n; ++j) {
      if (IsStopRequested()) return;
      if (ProgressStepCallback) ProgressStepCallback();
      const std::uint64_t first = base + j * pages_per_chunk;
      if (heads) {
        if (first >= source_.PageCount()) break;
        if (!classify_heads(*heads, j * pages_per_chunk, pages_per_chunk, static_cast<PagePosition>(first))) return;
        continue;
      }
      const std::size_t got = source_.ReadAt(range.file, range.offset + j * chunk, buffer.data(), chunk);
      if (first >= source_.PageCount()) break;
      if (!classify(got, static_cast<PagePosition>(first))) return;
    }
    const std::size_t rest = static_cast<std::size_t>(range.length % chunk);
    if (rest >= kPageSize) {
      const std::uint64_t first = base + n * pages_per_chunk;
      if (heads) {
        if (first < source_.PageCount() &&
            !classify_heads(*heads, n * pages_per_chunk, rest / kPageSize, static_cast<PagePosition>(first)))
          return;
        continue;
      }
      const std::size_t got = source_.ReadAt(range.file, range.offset + n * chunk, buffer.data(), rest);
      if (first < source_.PageCount() && !classify(got, static_cast<PagePosition>(first))) return;
    }
  }
}

void CQuorvelSQLParser::ClassifyPage(std::span<std::uint8_t> page, PagePosition n) {
  if (page.size() < kPageSize) return;
  ClassifyHeader(ReadPageHeader(ByteSpan(page.data(), page.size())), n, page);
}

void CQuorvelSQLParser::ClassifyHeader(const PageHeader& h, PagePosition n, std::span<std::uint8_t> page) {
  page_index_.Record(n, h, h.type == 0);
  if (h.type == kPfsPage) {
    // The allocation bytes need the whole page: read it when only the head is at hand.
    std::vector<std::uint8_t> read;
    if (page.size() < kPageSize) {
      read.resize(kPageSize);
      if (!source_.ReadPage(n, read)) return;
      page = read;
    }
    RestoreTornBits(page);
    allocation_.RecordPfsPage(h.own_file, h.own_page, ByteSpan(page.data(), page.size()));
    return;
  }
  if (!IsDirectoryPageType(h.type)) return;
  if (h.HasTornBits()) RestoreTornBits(page);
  const auto store = SelectSystemStore(VersionFamily, h.type, h.index_id, h.object_id);
  if (!store) return;
  ObjectIdCheckArmed = true;
  // The chain is collected once the whole index is known.
  routed_.push_back({n, static_cast<std::uint32_t>(*store), h.object_id, h.own_page, h.own_file});
}

TableStore* CQuorvelSQLParser::RoutedStore(std::uint32_t store) {
  if (VersionFamily == 0) return store < CQuorvelSysTables2000::kStoreCount ? &sys_tables_2000_->Store(store) : nullptr;
  return store < sys_tables_2008_->StoreCount() ? &sys_tables_2008_->Store(store) : nullptr;
}

void CQuorvelSQLParser::FinishClassification() {
  // A copy superseded by a later one is neither listed nor routed.
  const PagePosition count = page_index_.PageCount();
  auto listed = [this](PagePosition n) {
    return page_index_.IsIndexed(n) && IsDirectoryPageType(page_index_.TypeAt(n));
  };
  std::size_t entries = 0;
  for (PagePosition n = 0; n < count; ++n) entries += listed(n) ? 1 : 0;
  PageDirectory.page_numbers.reserve(entries);
  PageDirectory.object_ids.reserve(entries);
  for (PagePosition n = 0; n < count; ++n) {
    if (!listed(n)) continue;
    PageDirectory.page_numbers.push_back(n);
    PageDirectory.object_ids.push_back(page_index_.ObjectIdAt(n));
  }
  free_system_pages_.assign(SystemStoreCount(), {});
  for (const RoutedPage& r : routed_) {
    if (page_index_.IsSuperseded(r.position)) continue;
    if (SkipUnallocatedPages && allocation_.IsAllocated(r.own_file, r.own_page) == false) {
      if (r.store < free_system_pages_.size()) {
        ++free_system_pages_[r.store].pages;
        free_system_pages_[r.store].rows += PrimaryRecordCount(r.position);
      }
      continue;
    }
    TableStore* store = RoutedStore(r.store);
    if (!store || store->HasReadPage(r.position)) continue;
    if (IsStopRequested()) return;
    CollectPageChain(r.position, *store, r.object_id);
  }
}

std::uint64_t CQuorvelSQLParser::PrimaryRecordCount(PagePosition n) const {
  std::vector<std::uint8_t> page(kPageSize);
  if (!source_.ReadPage(n, page)) return 0;
  const ByteSpan bytes(page.data(), page.size());
  const PageHeader h = ReadPageHeader(bytes);
  if (h.HasTornBits()) RestoreTornBits(page);
  std::uint64_t rows = 0;
  for (std::size_t slot = 0; slot < h.slot_count; ++slot) {
    const std::uint16_t offset = SlotOffset(bytes, slot);
    if (!IsUsableRowOffset(offset)) continue;
    // Bits 1-3 of the first status byte: 0 for a primary record.
    if (((page[offset] >> 1) & 0x7) == 0) ++rows;
  }
  return rows;
}

PageLinks CQuorvelSQLParser::ReadPageLinks(PagePosition n) const {
  if (IsStopRequested()) return {};
  return page_index_.Links(n);
}

void CQuorvelSQLParser::CollectPageChain(PagePosition a, TableStore& store, std::uint32_t object_id) {
  if (store.HasReadPage(a)) return;
  std::unordered_set<PagePosition> visited;
  while (true) {
    if (IsStopRequested() || visited.count(a) != 0) break;
    visited.insert(a);
    const PageLinks links = ReadPageLinks(a);
    if (links.prev == kNoPage || visited.count(links.prev) != 0) break;
    const PageLinks back = ReadPageLinks(links.prev);
    // A broken back link: what lies after the break is read from here.
    if (back.next != a) ReadChainForward(store, a, object_id);
    a = links.prev;
  }
  if (!IsStopRequested()) ReadChainForward(store, a, object_id);
}

bool CQuorvelSQLParser::ReadChainForward(TableStore& store, PagePosition a, std::uint32_t object_id) {
  if (store.HasReadPage(a)) return false;
  PagePosition next = kNoPage, prev = kNoPage;
  ReadPageRows(a, store, next, prev, object_id, 0);
  store.AddReadPage(a);
  PagePosition c = next;
  while (c != kNoPage) {
    if (store.HasReadPage(c)) return true;
    if (IsStopRequested()) break;
    store.AddReadPage(c);
    next = prev = kNoPage;
    ReadPageRows(c, store, next, prev, object_id, 0);
    c = next;
  }
  return true;
}

bool CQuorvelSQLParser::ReadRawPage(PagePosition n, std::span<std::uint8_t> out) const {
  return source_.ReadPage(n, out);
}

PageRead CQuorvelSQLParser::ReadAcceptedPage(PagePosition n, std::span<std::uint8_t> page, PageHeader& h,
                                             std::uint32_t object_id, std::uint64_t allocation_unit,
                                             PageCheck* check, bool* on_free_page) const {
  if (page.size() < kPageSize || !source_.ReadPage(n, page)) return PageRead::kUnreadable;
  const ByteSpan view(page.data(), kPageSize);
  h = ReadPageHeader(view);
  // Checked as stored, before the torn bits are put back.
  if (check) *check = VerifyPage(view);
  if (VersionFamily != 0) {
    if (allocation_unit != 0) {
      if (!PageBelongsToUnit(h, allocation_unit)) return PageRead::kRejected;
    } else if (ObjectIdCheckArmed && h.object_id != object_id) {
      return PageRead::kRejected;
    }
  } else if (object_id != 0 && h.object_id != object_id) {
    return PageRead::kRejected;
  }
  const bool free = allocation_.IsAllocated(h.own_file, h.own_page) == false;
  if (on_free_page) {
    *on_free_page = free;
  } else if (SkipUnallocatedPages && free) {
    return PageRead::kRejected;
  }
  if (!ConsiderAllPagesCorrupted) {
    // The page's own id must lead back to where it was read.
    const auto own = page_index_.Find(h.own_file, h.own_page);
    if (own ? *own != n : h.own_page != n) return PageRead::kRejected;
  }
  RestoreTornBits(page.first(kPageSize));
  return h.slot_count >= 1 && h.slot_count <= 8189 ? PageRead::kAccepted : PageRead::kRejected;
}

bool CQuorvelSQLParser::ReadPageRows(PagePosition n, TableStore& table, PagePosition& next, PagePosition& prev,
                                     std::uint32_t object_id, std::uint64_t allocation_unit) {
  next = prev = kNoPage;
  if (IsStopRequested()) return false;
  std::array<std::uint8_t, kPageSize> page;
  PageHeader h;
  const PageRead read = ReadAcceptedPage(n, page, h, object_id, allocation_unit);
  if (read == PageRead::kUnreadable) return false;
  next = page_index_.Resolve(h.next_file, h.next_page);
  prev = page_index_.Resolve(h.prev_file, h.prev_page);
  if (read != PageRead::kAccepted) return false;
  if (h.type != kDataPage) return true;

  RowDecodeContext context;
  context.version_family = VersionFamily;
  const std::size_t columns = table.Columns().Count();
  RowDecoder decoder(table, context);
  const ByteSpan view(page);
  std::vector<ITEM> row;
  for (std::size_t t = 0; t < h.slot_count; ++t) {
    if (IsStopRequested()) break;
    const std::uint16_t offset = SlotOffset(view, t);
    if (!IsUsableRowOffset(offset)) continue;
    if (!decoder.DecodeInto(view, offset, row) || row.empty() || row.size() != columns) continue;
    table.StoreRow(std::move(row), ScanMode, row_file_folder_);
    row.clear();
  }
  return true;
}

bool CQuorvelSQLParser::RunColumnBuilder(bool advanced) {
  switch (VersionFamily) {
    case 0:
      return advanced ? ParseUserTableColumnInfo2000() : ParseUserTableColumnInfo2000Standard();
    case 1:
      return advanced ? ParseUserTableColumnInfo2005() : ParseUserTableColumnInfo2005Standard();
    default:
      return advanced ? ParseUserTableColumnInfo2008() : ParseUserTableColumnInfo2008Standard();
  }
}

}  // namespace vx
