#include "engine/table_cursor.h"

#include <algorithm>

#include "api/sql_type.h"
#include "records/computed_columns.h"
#include "records/large_object.h"
#include "records/record_links.h"
#include "support/file_manager.h"
#include "support/scratch_folder.h"
#include "support/scratch_values.h"

namespace vx {

namespace {

// The records that hold a row of the table's own: a forwarding stub is read
// where it points, ghosts are deleted rows.
bool IsLiveDataRecord(RecordType type) { return type == RecordType::kPrimary || type == RecordType::kForwarded; }

bool IsDeletedDataRecord(RecordType type) {
  return type == RecordType::kGhostData || type == RecordType::kGhostVersion;
}

api::Column MarkerColumn(const api::TableSchema& table) {
  api::Column column;
  column.name = api::DeletedColumnName(table);
  column.type_code = 48;  // tinyint
  column.type = api::SqlTypeOf(column.type_code);
  column.max_length = 1;
  column.precision = 3;
  return column;
}

}  // namespace

api::TableSchema SchemaOfStore(const TableStore& table, std::uint32_t object_id, int version_family) {
  api::TableSchema schema;
  schema.object_id = object_id;
  schema.label = table.Name();
  const ColumnDescriptorSet& c = table.Columns();
  const PhysicalColumns& p = table.Physical();
  schema.columns.resize(c.Count());
  for (std::size_t i = 0; i < c.Count(); ++i) {
    api::Column& column = schema.columns[i];
    column.name = i < c.names.size() ? c.names[i] : std::string();
    column.type_code = c.type_codes[i];
    column.type = api::SqlTypeOf(column.type_code);
    column.max_length = i < c.max_lengths.size() ? c.max_lengths[i] : 0;
    column.precision = i < c.precisions.size() ? c.precisions[i] : 0;
    column.scale = i < c.scales.size() ? c.scales[i] : 0;
    column.column_id = i < c.column_ids.size() ? c.column_ids[i] : 0;
    column.identity_seed = i < table.IdentitySeeds().size() ? table.IdentitySeeds()[i] : 0;
    column.identity_increment = i < table.IdentityIncrements().size() ? table.IdentityIncrements()[i] : 0;
    // From 2005 on the references are indexed by column id, before by column.
    std::int32_t reference = 0;
    if (version_family != 0) {
      const std::uint32_t id = column.column_id;
      if (id != 0 && id <= c.physical_refs.size()) reference = c.physical_refs[id - 1];
    } else if (i < c.physical_refs.size()) {
      reference = c.physical_refs[i];
    }
    column.place.reference = reference;
    if (const auto& computed = table.Computed(); computed && computed->Info().IsComputed(i)) {
      column.computed = true;
      column.persisted = computed->Info().IsPersisted(i);
      column.definition = computed->Info().Definition(i);
    }
    if (const auto& kinds = table.Computed()) {
      column.sparse = kinds->Info().IsSparse(i);
      column.column_set = kinds->Info().IsColumnSet(i);
    }
    if (reference != 0 && reference != -1) {
      for (std::size_t k = 0; k < p.ids.size(); ++k) {
        if (static_cast<std::int64_t>(p.ids[k]) != reference) continue;
        if (k < p.leaf_offsets.size()) column.place.leaf_offset = p.leaf_offsets[k];
        if (k < p.bit_positions.size()) column.place.bit_position = p.bit_positions[k];
        break;
      }
    }
  }
  return schema;
}

namespace {

// Reads a LOB page for the large-object reader through the page index.
LobPageReader LobPages(CQuorvelSQLParser& engine) {
  return [&engine](std::uint16_t file_id, std::uint32_t page_id, std::span<std::uint8_t> out) {
    return engine.ReadLobPage(file_id, page_id, out);
  };
}

}  // namespace

bool CQuorvelSQLParser::ReadLobPage(std::uint16_t file_id, std::uint32_t page_id, std::span<std::uint8_t> out) {
  const PagePosition n = ResolvePageId(file_id, page_id);
  if (n == kNoPage || !ReadRawPage(n, out)) return false;
  // A page id the index does not know is tried as a position: the page
  // found there must be the one asked for.
  const PageHeader h = ReadPageHeader(ByteSpan(out.data(), out.size()));
  return h.own_page == page_id && h.own_file == file_id;
}

LargeGlimpse CQuorvelSQLParser::GlimpseLargeValue(ByteSpan in_row, std::size_t head_bytes) {
  return CLargeObjectReader(LobPages(*this)).Glimpse(in_row, head_bytes);
}

void CQuorvelSQLParser::AssembleLargeValue(ITEM& item, bool in_memory) {
  CLargeObjectReader reader(LobPages(*this));
  reader.KeepInMemory(in_memory);
  const std::string path = reader.Assemble(item.Value());
  if (reader.MadeFile()) large_values_made_ = true;
  item.SetText(path);
}

void CQuorvelSQLParser::DropLargeValues() {
  // Assembled large values live only while their page is read.
  ScratchValues::ReleaseAll();
  if (!large_values_made_ || ScratchFolder::Get().empty()) return;
  CFileManager().DeleteFolderTree(CFileManager().GetLargeValueFolder());
  large_values_made_ = false;
}

const std::vector<std::uint32_t>& CQuorvelSQLParser::DirectoryEntriesOf(std::uint32_t object_id) {
  if (!directory_indexed_ || directory_indexed_size_ != PageDirectory.Size()) {
    directory_by_object_.clear();
    const std::size_t count = std::min(PageDirectory.Size(), PageDirectory.object_ids.size());
    for (std::size_t k = 0; k < count; ++k)
      directory_by_object_[PageDirectory.object_ids[k]].push_back(static_cast<std::uint32_t>(k));
    directory_indexed_size_ = PageDirectory.Size();
    directory_indexed_ = true;
  }
  static const std::vector<std::uint32_t> kNone;
  const auto it = directory_by_object_.find(object_id);
  return it == directory_by_object_.end() ? kNone : it->second;
}

TableCursor::TableCursor(CQuorvelSQLParser& engine, std::unique_ptr<TableStore> table, std::uint32_t object_id,
                         const api::ReadOptions& options, api::Progress* progress)
    : engine_(engine),
      table_(std::move(table)),
      object_id_(object_id),
      allocation_unit_(table_->InRowAllocationUnit()),
      options_(options),
      progress_(progress),
      schema_(SchemaOfStore(*table_, object_id, engine.VersionFamily)) {
  // Whatever an earlier reader left in the large-value folder goes.
  engine_.large_values_made_ = true;
  engine_.DropLargeValues();
  engine_.ObjectIdCheckArmed = false;

  const auto unit_object = static_cast<std::uint32_t>(allocation_unit_ >> 16);
  const std::vector<std::uint32_t>& own = engine_.DirectoryEntriesOf(object_id);
  const bool by_unit = engine_.VersionFamily != 0 && unit_object != 0 && unit_object != object_id;
  if (!by_unit) {
    entries_ = own;
  } else {
    const std::vector<std::uint32_t>& of_unit = engine_.DirectoryEntriesOf(unit_object);
    entries_.resize(own.size() + of_unit.size());
    std::merge(own.begin(), own.end(), of_unit.begin(), of_unit.end(), entries_.begin());
  }

  if (options_.include_deleted) schema_.columns.insert(schema_.columns.begin(), MarkerColumn(schema_));

  context_.version_family = engine_.VersionFamily;
  const bool all = options_.large_values == api::LargeValues::kAll;
  const bool in_memory = options_.large_values_in_memory;
  context_.large_value = [this, all, in_memory](ITEM& item, std::uint32_t type_code) {
    // A grid shows only text kept off the row; other types are assembled
    // for exports and saves alone.
    if (!all && !api::IsLargeTextType(type_code)) return;
    engine_.AssembleLargeValue(item, in_memory);
  };
}

TableCursor::~TableCursor() { engine_.DropLargeValues(); }

api::LargeValueGlimpse TableCursor::GlimpseLargeValue(std::size_t column, std::size_t head_bytes) {
  if (column >= row_.size()) return {};
  const ITEM& item = row_[column];
  if (!item.large_object || item.literal || item.bytes.empty() || item.IsNullMarker()) return {};
  // An assembled value's bytes name its scratch copy, not its pointer.
  const bool assembled = options_.large_values == api::LargeValues::kAll ||
                         (column < schema_.columns.size() && api::IsLargeTextType(schema_.columns[column].type_code));
  if (assembled) return {};
  LargeGlimpse glimpse = engine_.GlimpseLargeValue(item.Value(), head_bytes);
  return api::LargeValueGlimpse{glimpse.length, std::move(glimpse.head)};
}

bool TableCursor::StopRequested() { return progress_ != nullptr && progress_->StopRequested(); }

void TableCursor::Seek(const api::RowPosition& position) {
  seek_ = position;
  other_position_ = kNoPage;
  next_entry_ = 0;
  page_loaded_ = false;
  row_.clear();
  tally_ = {};
  // The current row is given up, and with it the large values of its page.
  engine_.DropLargeValues();
  status_ = api::Status::Ok();
}

std::vector<api::RowPosition> TableCursor::SplitPoints(std::size_t parts) const {
  const ST_PageDirectory& directory = engine_.PageDirectory;
  std::vector<PagePosition> pages;
  for (const std::uint32_t k : entries_) {
    if (k >= directory.page_numbers.size()) continue;
    const PagePosition n = directory.page_numbers[k];
    if (n < seek_.page || n >= end_page_ || engine_.page_index_.IsSuperseded(n)) continue;
    // Runs cut by position hold the rows in the cursor's order only when
    // the pages come in the order of their positions.
    if (!pages.empty() && n <= pages.back()) return {};
    pages.push_back(n);
  }
  std::vector<api::RowPosition> points;
  for (std::size_t i = 1; i < parts; ++i) {
    const std::size_t at = pages.size() * i / parts;
    if (at == 0 || at >= pages.size()) continue;
    if (points.empty() || points.back().page < pages[at]) points.push_back(api::RowPosition{pages[at], 0});
  }
  return points;
}

bool TableCursor::LoadNextPage() {
  const ST_PageDirectory& directory = engine_.PageDirectory;
  while (next_entry_ < entries_.size()) {
    if (StopRequested()) {
      status_ = api::Status::Stopped("stopped while reading " + schema_.label);
      return false;
    }
    const std::uint32_t k = entries_[next_entry_++];
    if (k >= directory.page_numbers.size()) continue;
    const PagePosition n = directory.page_numbers[k];
    if (engine_.page_index_.IsSuperseded(n)) continue;
    if (n < seek_.page || n >= end_page_) continue;
    // The large values of the previous page's rows are given up.
    engine_.DropLargeValues();
    PageCheck check;
    page_free_ = false;
    if (engine_.ReadAcceptedPage(n, page_, header_, object_id_, allocation_unit_, &check,
                                 options_.include_deleted ? &page_free_ : nullptr) != PageRead::kAccepted)
      continue;
    if (header_.type != kDataPage) continue;
    // A damaged page is still read: its rows are counted as such.
    page_damaged_ = check.Damaged();
    if (!page_free_) {
      ++tally_.pages_read;
      tally_.damaged_pages += page_damaged_ ? 1 : 0;
    }
    page_position_ = n;
    next_slot_ = n == seek_.page ? static_cast<std::size_t>(std::max(seek_.slot, 0)) : 0;
    decoder_ = std::make_unique<RowDecoder>(*table_, context_);
    page_loaded_ = true;
    return true;
  }
  engine_.DropLargeValues();
  return false;
}

bool TableCursor::Next() {
  if (!status_.ok()) return false;
  for (;;) {
    if (!page_loaded_ && !LoadNextPage()) {
      row_.clear();
      return false;
    }
    while (next_slot_ < header_.slot_count) {
      if (StopRequested()) {
        status_ = api::Status::Stopped("stopped while reading " + schema_.label);
        row_.clear();
        return false;
      }
      const std::size_t t = next_slot_++;
      const std::uint16_t offset = SlotOffset(ByteSpan(page_), t);
      if (!IsUsableRowOffset(offset)) continue;
      if (TakeRecord(t, offset)) return true;
    }
    page_loaded_ = false;
  }
}

bool TableCursor::TakeRecord(std::size_t slot, std::uint16_t offset) {
  const ByteSpan view(page_);
  const RecordType type = RecordTypeOf(page_[offset]);
  api::RowState state = api::RowState::kLive;
  if (page_free_) {
    // Every row of a page the server let go is deleted data; a stub holds none.
    if (!IsLiveDataRecord(type) && !IsDeletedDataRecord(type)) return false;
    state = api::RowState::kOnFreePage;
  } else if (type == RecordType::kForwardingStub) {
    CheckStub(offset);
    return false;
  } else if (IsDeletedDataRecord(type)) {
    if (!options_.include_deleted) return false;
    state = api::RowState::kDeleted;
  } else if (!IsLiveDataRecord(type)) {
    return false;
  }
  if (type == RecordType::kForwarded && !page_free_) CheckBackPointer(offset, slot);

  const std::size_t columns = table_->Columns().Count();
  std::vector<ITEM>& into = options_.include_deleted ? decoded_ : row_;
  const bool whole = decoder_->DecodeInto(view, offset, into) && !into.empty() && into.size() == columns;
  if (state != api::RowState::kLive) {
    // A deleted row is given whole or not at all.
    if (!whole || decoder_->UnreadableValues() > 0) {
      ++tally_.deleted_rows_skipped;
      return false;
    }
    ++tally_.deleted_rows;
  } else {
    if (!whole) return false;
    ++tally_.rows;
    tally_.moved_rows += type == RecordType::kForwarded ? 1 : 0;
    tally_.rows_from_damaged_pages += page_damaged_ ? 1 : 0;
    tally_.unreadable_values += decoder_->UnreadableValues();
  }
  if (options_.include_deleted) {
    row_.resize(columns + 1);
    const auto mark = static_cast<std::uint8_t>(state);
    row_[0].SetRaw(ByteSpan(&mark, 1), 0);
    row_[0].literal = 0;
    // Swapped, not moved: both rows keep their buffers for the next record.
    for (std::size_t i = 0; i < columns; ++i) std::swap(row_[i + 1], decoded_[i]);
  }
  current_ = {page_position_, static_cast<std::int32_t>(slot)};
  return true;
}

PageRead TableCursor::LoadOtherPage(PagePosition n) {
  if (n == other_position_) return other_read_;
  other_position_ = n;
  other_read_ = engine_.ReadAcceptedPage(n, other_page_, other_header_, object_id_, allocation_unit_);
  if (other_read_ == PageRead::kAccepted && other_header_.type != kDataPage) other_read_ = PageRead::kRejected;
  return other_read_;
}

void TableCursor::CheckStub(std::uint16_t offset) {
  const std::optional<RowId> target = ForwardingTarget(ByteSpan(page_), offset);
  const std::optional<PagePosition> at = target ? engine_.FindPagePosition(target->file, target->page) : std::nullopt;
  if (!at || LoadOtherPage(*at) != PageRead::kAccepted || target->slot >= other_header_.slot_count) {
    ++tally_.moved_rows_missing;
    return;
  }
  const ByteSpan other(other_page_);
  const std::uint16_t other_offset = SlotOffset(other, target->slot);
  // The row itself is read when its page comes; here only that it is there.
  if (!IsUsableRowOffset(other_offset) || RecordTypeOf(other_page_[other_offset]) != RecordType::kForwarded)
    ++tally_.moved_rows_missing;
}

void TableCursor::CheckBackPointer(std::uint16_t offset, std::size_t slot) {
  const std::optional<RowId> stub = BackPointer(ByteSpan(page_), offset);
  if (!stub) {
    ++tally_.moved_rows_unmatched;
    return;
  }
  const std::optional<PagePosition> at = engine_.FindPagePosition(stub->file, stub->page);
  // The stub's page is not in the backup: nothing to check against.
  if (!at) return;
  const PageRead read = LoadOtherPage(*at);
  if (read == PageRead::kUnreadable) return;
  bool points_back = false;
  if (read == PageRead::kAccepted && stub->slot < other_header_.slot_count) {
    const ByteSpan other(other_page_);
    const std::uint16_t stub_offset = SlotOffset(other, stub->slot);
    if (IsUsableRowOffset(stub_offset) && RecordTypeOf(other_page_[stub_offset]) == RecordType::kForwardingStub) {
      const std::optional<RowId> target = ForwardingTarget(other, stub_offset);
      points_back = target && *target == RowId{header_.own_page, header_.own_file, static_cast<std::uint16_t>(slot)};
    }
  }
  if (!points_back) ++tally_.moved_rows_unmatched;
}

SystemTableCursor::SystemTableCursor(TableStore& store) : store_(store) {
  schema_ = SchemaOfStore(store, 0, 2);
  schema_.label = store.Name();
}

void SystemTableCursor::Seek(const api::RowPosition& position) {
  next_ = static_cast<std::size_t>(std::max(position.slot, 0));
}

bool SystemTableCursor::Next() {
  if (next_ >= store_.RowCount()) return false;
  current_ = next_++;
  const ColumnDescriptorSet& columns = store_.Columns();
  row_.clear();
  if (store_.StorageMode() == 0) {
    if (current_ < store_.MemoryRows().size()) row_ = store_.MemoryRows()[current_].items;
  } else {
    store_.SelectRow(current_);
    for (std::size_t c = 0; c < columns.Count(); ++c) {
      auto item = store_.GetColumnItem(nullptr, columns.names[c]);
      row_.push_back(item ? std::move(*item) : MakeMarker(kNullMarker, 0));
    }
  }
  return true;
}

}  // namespace vx
