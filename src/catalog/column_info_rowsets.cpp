// Column descriptors of SQL Server 2005 and later: the logical columns come
// from SysColPars, their places from the table's heap or clustered rowset
// (SysRowSets, else SysIdxStats), its in-row allocation unit (SysAllocUnits)
// and the rowset's columns (SysRowSetcolumns + SysHobtcolumns for 2005,
// SysRSCols from 2008, which also stand in for missing SysColPars rows).
// A computed column is one whose SysColPars status says so; the rowset
// holds it only when the server stores it (persisted), and its definition
// is the SysObjValues row of class 2 for the table and column id.
#include <algorithm>
#include <map>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "catalog/column_info.h"
#include "catalog/column_info_common.h"
#include "records/computed_columns.h"

namespace vx {

namespace {

using column_info::ObjectRows;
using column_info::StoredColumnType;
using column_info::TypeFromRowsetTypeInfo;
using column_info::WorkingColumns;

constexpr std::int32_t kComputedStatus = 0x10;
constexpr std::int32_t kPersistedStatus = 0x200;
constexpr std::uint8_t kComputedDefinitionClass = 2;
// While columns are gathered: the status says persisted (the rowset, when
// known, decides).
constexpr std::uint8_t kStatusSaysPersisted = 0x80;
// SysColPars.status of a sparse column and of a column set.
constexpr std::int32_t kSparseStatus = 0x1000000;
constexpr std::int32_t kColumnSetStatus = 0x2000000;

// Computed-column definitions by (object id, column id).
using Definitions = std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>;

bool ReadDefinitions(TableStore* values, const StopCallback& stop, Definitions& out) {
  if (!values) return true;
  return WalkSystemRows(*values, stop, [&](const SystemRow& row) {
    if (row.Byte("valclass") != kComputedDefinitionClass || row.Int32("valnum") != 0) return;
    const auto text = row.Item("imageval");
    // A definition kept off the row is left out: nothing here gathers it.
    if (!text || text->literal != 0 || text->large_object != 0 || text->IsNullMarker()) return;
    const ByteSpan bytes(text->bytes.data(), std::min<std::size_t>(text->length, text->bytes.size()));
    out.try_emplace({static_cast<std::uint32_t>(row.Int32("objid")), static_cast<std::uint32_t>(row.Int32("subobjid"))},
                    column_info::DefinitionText(bytes));
  });
}

// One column of a rowset with its place, status and packed type.
struct RowsetColumn {
  std::uint32_t rowset_column_id = 0;
  std::uint32_t hobt_column_id = 0;
  std::uint8_t bit_position = 0;
  std::int16_t leaf_offset = 0;
  std::uint32_t status = 0;
  std::uint32_t type_info = 0;
};

// 2005: a rowset's columns and its hobt's columns come from two tables.
struct ST_RowsetColAttributes {
  std::uint32_t rowset_column_id = 0;
  std::uint32_t hobt_column_id = 0;
};
struct ST_HobtColAttributes {
  std::uint8_t bit_position = 0;
  std::int16_t leaf_offset = 0;
  std::uint32_t hobt_column_id = 0;
};

struct Joins {
  std::unordered_map<std::uint32_t, std::uint64_t> rowset_of_object;
  std::unordered_map<std::uint64_t, std::uint64_t> allocation_unit_of_rowset;
  // Physical columns of a rowset, in catalogue order.
  std::unordered_map<std::uint64_t, std::vector<ST_HobtColAttributes>> physical_of_rowset;
  // Rowset column id -> hobt column id, in catalogue order.
  std::unordered_map<std::uint64_t, std::vector<ST_RowsetColAttributes>> references_of_rowset;
  // 2008: the rowset's columns with their types, for column rows the
  // backup lacks.
  std::unordered_map<std::uint64_t, std::vector<RowsetColumn>> typed_of_rowset;
};

bool MapRowsets(TableStore* rowsets, const StopCallback& stop, Joins& joins) {
  if (!rowsets) return true;
  return WalkSystemRows(*rowsets, stop, [&](const SystemRow& row) {
    // The heap (0) or the clustered index (1) holds the table's rows.
    const std::int32_t minor = row.Int32("idminor");
    const auto major = static_cast<std::uint32_t>(row.Int32("idmajor"));
    if (minor == 0 || minor == 1) joins.rowset_of_object[major] = static_cast<std::uint64_t>(row.Int64("rowsetid"));
  });
}

// An index's SysIdxStats row names its rowset too. It places the tables
// whose SysRowSets rows are not in the backup (one stripe of several).
bool MapIndexRowsets(TableStore* indexes, const StopCallback& stop, Joins& joins) {
  if (!indexes) return true;
  std::unordered_map<std::uint32_t, std::uint64_t> found;
  const bool whole = WalkSystemRows(*indexes, stop, [&](const SystemRow& row) {
    const std::int32_t index = row.Int32("indid");
    const auto rowset = static_cast<std::uint64_t>(row.Int64("rowset"));
    if ((index == 0 || index == 1) && rowset != 0) found[static_cast<std::uint32_t>(row.Int32("id"))] = rowset;
  });
  for (const auto& [object, rowset] : found) {
    std::uint64_t& known = joins.rowset_of_object[object];
    if (known == 0) known = rowset;
  }
  return whole;
}

bool MapAllocationUnits(TableStore* units, const StopCallback& stop, Joins& joins) {
  if (!units) return true;
  constexpr std::uint8_t kInRowData = 1;
  return WalkSystemRows(*units, stop, [&](const SystemRow& row) {
    if (row.Byte("type") != kInRowData) return;
    joins.allocation_unit_of_rowset[static_cast<std::uint64_t>(row.Int64("ownerid"))] =
        static_cast<std::uint64_t>(row.Int64("auid"));
  });
}

// Files the rows of `store` under their `key_column`. Rows of one key that
// come in several runs are joined, first run first.
template <typename T, typename Read>
bool GroupByKey(TableStore* store, const char* key_column, const StopCallback& stop,
                std::unordered_map<std::uint64_t, std::vector<T>>& out, Read read) {
  if (!store) return true;
  return WalkSystemRows(*store, stop, [&](const SystemRow& row) {
    out[static_cast<std::uint64_t>(row.Int64(key_column))].push_back(read(row));
  });
}

bool MapColumns2005(CQuorvelSysTables2005& tables, const StopCallback& stop, Joins& joins) {
  if (!GroupByKey(tables.Find("SysRowSetcolumns"), "rowsetid", stop, joins.references_of_rowset,
                  [](const SystemRow& row) {
                    return ST_RowsetColAttributes{static_cast<std::uint32_t>(row.Int32("rowsetcolid")),
                                                  static_cast<std::uint32_t>(row.Int32("hobtcolid"))};
                  }))
    return false;
  // A rowset's hobt id is taken to be its rowset id.
  return GroupByKey(tables.Find("SysHobtcolumns"), "hobtid", stop, joins.physical_of_rowset,
                    [](const SystemRow& row) {
                      return ST_HobtColAttributes{row.Byte("bitposleaf"),
                                                  static_cast<std::int16_t>(row.Int16("offsetleaf")),
                                                  static_cast<std::uint32_t>(row.Int32("hobtcolumnid"))};
                    });
}

bool MapColumns2008(CQuorvelSysTables2008& tables, const StopCallback& stop, Joins& joins) {
  std::unordered_map<std::uint64_t, std::vector<RowsetColumn>> columns;
  const bool whole = GroupByKey(tables.Find("SysRSCols"), "rsid", stop, columns, [](const SystemRow& row) {
    // bitpos and offset carry more than the place in their high bytes.
    return RowsetColumn{static_cast<std::uint32_t>(row.Int32("rscolid")),
                        static_cast<std::uint32_t>(row.Int32("hbcolid")), row.Byte("bitpos"),
                        static_cast<std::int16_t>(row.Int16("offset")), static_cast<std::uint32_t>(row.Int32("status")),
                        static_cast<std::uint32_t>(row.Int32("ti"))};
  });
  for (auto& [rowset, list] : columns) {
    auto& physical = joins.physical_of_rowset[rowset];
    auto& references = joins.references_of_rowset[rowset];
    for (const RowsetColumn& c : list) {
      physical.push_back({c.bit_position, c.leaf_offset, c.hobt_column_id});
      references.push_back({c.rowset_column_id, c.hobt_column_id});
    }
  }
  joins.typed_of_rowset = std::move(columns);
  return whole;
}

// A computed column the rowset does not hold is not stored: it has no
// place (reference 0). One the rowset holds is persisted and read as it is
// stored. Without the rowset's columns, the status bit tells.
void PlaceComputedColumns(WorkingColumns& w, bool rowset_known) {
  for (std::size_t k = 0; k < w.Count() && k < w.computed_flags.size(); ++k) {
    std::uint8_t& flags = w.computed_flags[k];
    const bool status_says_persisted = (flags & kStatusSaysPersisted) != 0;
    flags = static_cast<std::uint8_t>(flags & ~kStatusSaysPersisted);
    if (!(flags & kComputedColumn)) continue;
    const std::uint32_t id = w.column_ids[k];
    if (id == 0 || id > w.physical_refs.size()) continue;
    std::int16_t& ref = w.physical_refs[id - 1];
    const bool stored = ref > 0 || (!rowset_known && status_says_persisted);
    if (stored) {
      flags |= kPersistedColumn;
    } else {
      ref = 0;
    }
  }
}

// The rowset of an object, 0 for none.
std::uint64_t RowsetOf(std::uint32_t object_id, const Joins& joins) {
  const auto it = joins.rowset_of_object.find(object_id);
  return it == joins.rowset_of_object.end() ? 0 : it->second;
}

// A rowset column that is a column of the table: neither dropped (status 2)
// nor hidden (status 16: the uniquifier, with column id 0), with an id a
// column can have. Live columns carry only status 0, 128 and 136 in the
// real backups at hand.
bool IsTableColumn(const RowsetColumn& c) {
  constexpr std::uint32_t kDropped = 2, kUniquifier = 16, kLargestColumnId = 65535;
  return (c.status & (kDropped | kUniquifier)) == 0 && c.rowset_column_id != 0 &&
         c.rowset_column_id <= kLargestColumnId;
}

// The indexed name of a column, else "Column<id>"; a made-up name avoids
// those already `taken`.
std::string RowsetColumnName(std::uint32_t object_id, std::uint32_t column_id, const ColumnNameIndex& names,
                             const std::unordered_set<std::string>& taken) {
  if (auto it = names.find({object_id, column_id}); it != names.end()) return it->second;
  std::string name = "Column" + std::to_string(column_id);
  while (taken.count(name) != 0) name += "_";
  return name;
}

// Puts the per-column lists of `w` in column id order.
void SortByColumnId(WorkingColumns& w) {
  std::vector<std::size_t> order(w.Count());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return w.column_ids[a] < w.column_ids[b]; });
  auto permute = [&](auto& list) {
    std::remove_reference_t<decltype(list)> sorted;
    sorted.reserve(list.size());
    for (std::size_t k : order) sorted.push_back(std::move(list[k]));
    list = std::move(sorted);
  };
  permute(w.type_codes);
  permute(w.max_lengths);
  permute(w.names);
  permute(w.column_ids);
  permute(w.precisions);
  permute(w.scales);
  permute(w.read_flags);
  permute(w.seeds);
  permute(w.increments);
  permute(w.computed_flags);
  permute(w.definitions);
}

// Adds the columns of the object's rowset that `w` lacks (their SysColPars
// rows are not in the backup), typed from the rowset; the columns stay in
// column id order. True when a column was added.
bool AddRowsetColumns(std::uint32_t object_id, const Joins& joins, const ColumnNameIndex& names,
                      WorkingColumns& w) {
  const auto typed = joins.typed_of_rowset.find(RowsetOf(object_id, joins));
  if (typed == joins.typed_of_rowset.end()) return false;
  std::unordered_set<std::uint32_t> known(w.column_ids.begin(), w.column_ids.end());
  std::vector<const RowsetColumn*> missing;
  for (const RowsetColumn& c : typed->second)
    if (IsTableColumn(c) && known.insert(c.rowset_column_id).second) missing.push_back(&c);
  if (missing.empty()) return false;
  const bool had_columns = w.Count() != 0;
  std::unordered_set<std::string> taken(w.names.begin(), w.names.end());
  std::sort(missing.begin(), missing.end(),
            [](const RowsetColumn* a, const RowsetColumn* b) { return a->rowset_column_id < b->rowset_column_id; });
  for (const RowsetColumn* c : missing) {
    const StoredColumnType type = TypeFromRowsetTypeInfo(c->type_info);
    w.names.push_back(RowsetColumnName(object_id, c->rowset_column_id, names, taken));
    taken.insert(w.names.back());
    w.read_flags.push_back(1);
    w.max_lengths.push_back(type.max_length);
    w.column_ids.push_back(c->rowset_column_id);
    w.type_codes.push_back(type.type_code);
    w.precisions.push_back(type.precision);
    w.scales.push_back(type.scale);
    w.seeds.push_back(0);  // the identity lives in the missing row
    w.increments.push_back(0);
    // Whether it is computed lives there too: stored, it reads as stored.
    w.computed_flags.push_back(0);
    w.definitions.emplace_back();
    w.largest_column_id = std::max(w.largest_column_id, c->rowset_column_id);
  }
  if (had_columns) SortByColumnId(w);
  return true;
}

// Places the object's columns through its rowset; true when the rowset's
// columns were found.
bool PlaceColumns(std::uint32_t object_id, const Joins& joins, WorkingColumns& w) {
  const std::size_t r = std::max<std::size_t>(w.largest_column_id, w.Count());
  w.physical_refs.assign(r, -1);
  const std::uint64_t v = RowsetOf(object_id, joins);
  if (v == 0) return false;
  if (auto au = joins.allocation_unit_of_rowset.find(v); au != joins.allocation_unit_of_rowset.end())
    w.allocation_unit = au->second;
  if (auto physical = joins.physical_of_rowset.find(v); physical != joins.physical_of_rowset.end()) {
    for (const ST_HobtColAttributes& p : physical->second) {
      w.leaf_offsets.push_back(p.leaf_offset);
      w.bit_positions.push_back(p.bit_position);
      w.physical_ids.push_back(p.hobt_column_id);
    }
  }
  const auto refs = joins.references_of_rowset.find(v);
  if (refs == joins.references_of_rowset.end()) return false;
  for (const ST_RowsetColAttributes& c : refs->second) {
    if (c.rowset_column_id != 0 && c.rowset_column_id <= r)
      w.physical_refs[c.rowset_column_id - 1] = static_cast<std::int16_t>(c.hobt_column_id);
  }
  return !refs->second.empty();
}

bool BuildFromColPars(TableStore* colpars, bool clr_types_by_user_type, const Joins& joins,
                      const Definitions& definitions, const ColumnBuildContext& context,
                      std::unordered_set<std::uint32_t>& described) {
  if (!colpars) return true;
  std::vector<ObjectRows> objects;
  if (!column_info::GroupRowsByObject(*colpars, "id", context.stop, objects)) return true;

  constexpr std::uint32_t kClrType = 240;
  if (context.progress_range) context.progress_range(0, static_cast<std::int64_t>(colpars->RowCount()) + 1);
  for (const ObjectRows& object : objects) {
    WorkingColumns w;
    const bool read = WalkSelectedRows(*colpars, object.rows, context.stop, [&](const SystemRow& row) {
      if (context.progress_step) context.progress_step();
      const auto column_id = static_cast<std::uint16_t>(row.Int32("colid"));
      std::uint32_t type = row.Byte("xtype");
      // hierarchyid, geometry and geography are known by their user type id.
      if (clr_types_by_user_type && type == kClrType) type = static_cast<std::uint32_t>(row.Int32("utype"));
      w.read_flags.push_back(1);
      w.names.push_back(row.Text("name", true));
      w.max_lengths.push_back(row.Int16("length"));
      w.column_ids.push_back(column_id);
      w.type_codes.push_back(type);
      w.precisions.push_back(row.Byte("prec"));
      w.scales.push_back(row.Byte("scale"));
      std::int32_t seed = 0;
      std::int32_t increment = 0;
      column_info::ReadIdentity(row.Item("idtval"), type, false, seed, increment);
      w.seeds.push_back(seed);
      w.increments.push_back(increment);
      w.largest_column_id = std::max<std::uint32_t>(w.largest_column_id, column_id);
      const std::int32_t status = column_info::StatusBits(row, "status");
      const bool computed = (status & kComputedStatus) != 0;
      std::uint8_t flags = computed ? kComputedColumn : 0;
      if (computed && (status & kPersistedStatus) != 0) flags |= kStatusSaysPersisted;
      if (status & kSparseStatus) flags |= kSparseColumn;
      if (status & kColumnSetStatus) flags |= kColumnSetColumn;
      w.computed_flags.push_back(flags);
      const auto it = computed ? definitions.find({object.object_id, column_id}) : definitions.end();
      w.definitions.push_back(it != definitions.end() ? it->second : std::string());
    });
    if (object.object_id != 0) {
      if (context.column_rows_missing) AddRowsetColumns(object.object_id, joins, context.indexed_names, w);
      const bool rowset_known = PlaceColumns(object.object_id, joins, w);
      PlaceComputedColumns(w, rowset_known);
      if (!column_info::WriteDescriptor(object.object_id, w, context)) return false;
      described.insert(object.object_id);
    }
    if (!read) return true;
  }
  return true;
}

// User tables without a single SysColPars row: described from their rowset
// alone when the backup holds its columns and its in-row allocation unit.
// Without the unit the table's pages cannot be found, and an empty table
// would be shown for one whose rows are merely out of reach.
bool BuildFromRowsets(TableStore* objects, const Joins& joins, const ColumnBuildContext& context,
                      const std::unordered_set<std::uint32_t>& described) {
  if (!objects) return true;
  std::vector<std::uint32_t> tables;
  if (!WalkSystemRows(*objects, context.stop, [&](const SystemRow& row) {
        const auto id = static_cast<std::uint32_t>(row.Int32("id"));
        if (id != 0 && row.Text("type", false) == "U " && described.count(id) == 0) tables.push_back(id);
      }))
    return true;
  for (const std::uint32_t id : tables) {
    if (context.stop && context.stop()) return true;
    WorkingColumns w;
    if (!AddRowsetColumns(id, joins, context.indexed_names, w)) continue;
    PlaceColumns(id, joins, w);
    if (w.allocation_unit == 0) continue;
    if (!column_info::WriteDescriptor(id, w, context)) return false;
  }
  return true;
}

}  // namespace

bool BuildColumnInfo2005(CQuorvelSysTables2005& tables, const ColumnBuildContext& context) {
  Joins joins;
  if (!MapRowsets(tables.Find("SysRowSets"), context.stop, joins) ||
      !MapIndexRowsets(tables.Find("SysIdxStats"), context.stop, joins) ||
      !MapAllocationUnits(tables.Find("SysAllocUnits"), context.stop, joins) ||
      !MapColumns2005(tables, context.stop, joins))
    return true;
  Definitions definitions;
  if (!ReadDefinitions(tables.Find("SysObjValues"), context.stop, definitions)) return true;
  std::unordered_set<std::uint32_t> described;
  return BuildFromColPars(tables.Find("SysColPars"), false, joins, definitions, context, described);
}

bool BuildColumnInfo2008(CQuorvelSysTables2008& tables, const ColumnBuildContext& context) {
  Joins joins;
  if (!MapRowsets(tables.Find("SysRowSets"), context.stop, joins) ||
      !MapIndexRowsets(tables.Find("SysIdxStats"), context.stop, joins) ||
      !MapAllocationUnits(tables.Find("SysAllocUnits"), context.stop, joins) ||
      !MapColumns2008(tables, context.stop, joins))
    return true;
  Definitions definitions;
  if (!ReadDefinitions(tables.Find("SysObjValues"), context.stop, definitions)) return true;
  std::unordered_set<std::uint32_t> described;
  if (!BuildFromColPars(tables.Find("SysColPars"), true, joins, definitions, context, described)) return false;
  if (context.stop && context.stop()) return true;
  return BuildFromRowsets(tables.Find("SysSchObjs"), joins, context, described);
}

}  // namespace vx
