// Column descriptors of a SQL Server 2000 database, from SysColumns alone:
// every column row carries its own place (xoffset, bitpos) and physical
// column k is the column with column id k. Computed columns (colstat bit 4)
// have no place in the record; their definitions are the SysComments rows
// of the table whose number is the column id.
#include <map>
#include <utility>

#include "catalog/column_info.h"
#include "catalog/column_info_common.h"
#include "records/computed_columns.h"

namespace vx {

using column_info::ObjectRows;
using column_info::WorkingColumns;

namespace {

constexpr std::uint16_t kComputedColstat = 4;

// Definition texts by (object id, column id), their pieces joined in
// sequence order.
using Definitions = std::map<std::pair<std::uint32_t, std::uint16_t>, std::map<std::uint16_t, std::string>>;

bool ReadDefinitions(TableStore* comments, const StopCallback& stop, Definitions& out) {
  if (!comments) return true;
  return WalkSystemRows(*comments, stop, [&](const SystemRow& row) {
    const std::uint16_t number = row.Int16("number");
    if (number == 0 || number > 1024) return;  // procedures keep 0; column ids are small
    const auto id = static_cast<std::uint32_t>(row.Int32("id"));
    const std::uint16_t piece = row.Int16("colid");
    out[{id, number}].try_emplace(piece, row.Text("ctext", row.Int16("status") == 0));
  });
}

// Stored columns take the null bits and physical ids in their order; a
// computed column between them takes none.
void PlaceAroundComputed(WorkingColumns& w, const std::vector<std::uint16_t>& column_ids,
                         const std::vector<std::int16_t>& orders) {
  for (std::size_t k = 0; k < w.Count(); ++k) {
    if (w.computed_flags[k] == 0) {
      std::int16_t orders_before = 0, ids_before = 0;
      for (std::size_t j = 0; j < w.Count(); ++j) {
        if (w.computed_flags[j] == 0) continue;
        if (orders[j] < orders[k]) ++orders_before;
        if (column_ids[j] < column_ids[k]) ++ids_before;
      }
      w.physical_refs[k] = static_cast<std::int16_t>(orders[k] - orders_before);
      w.physical_ids[k] = static_cast<std::uint32_t>(column_ids[k] - ids_before);
    } else {
      w.physical_refs[k] = 0;
      w.physical_ids[k] = 0;
    }
  }
}

}  // namespace

bool BuildColumnInfo2000(CQuorvelSysTables2000& tables, const ColumnBuildContext& context) {
  TableStore* columns = tables.Find("SysColumns");
  if (!columns) return true;

  std::vector<ObjectRows> objects;
  const bool whole = column_info::GroupRowsByObject(*columns, "id", context.stop, objects);
  if (!whole) return true;
  Definitions definitions;
  if (!ReadDefinitions(tables.Find("SysComments"), context.stop, definitions)) return true;

  if (context.progress_range) context.progress_range(0, static_cast<std::int64_t>(columns->RowCount()) + 1);
  for (const ObjectRows& object : objects) {
    WorkingColumns w;
    std::vector<std::uint16_t> column_ids;
    std::vector<std::int16_t> orders;
    bool any_computed = false;
    const bool read = WalkSelectedRows(*columns, object.rows, context.stop, [&](const SystemRow& row) {
      if (context.progress_step) context.progress_step();
      const std::uint16_t column_id = row.Int16("colid");
      w.read_flags.push_back(1);
      w.names.push_back(row.Text("name", true));
      w.max_lengths.push_back(row.Int16("length"));
      w.column_ids.push_back(column_id);
      const std::uint8_t type = row.Byte("xtype");
      w.type_codes.push_back(type);
      w.precisions.push_back(row.Byte("xprec"));
      w.scales.push_back(row.Byte("xscale"));
      w.leaf_offsets.push_back(static_cast<std::int16_t>(row.Int16("xoffset")));
      w.bit_positions.push_back(row.Byte("bitpos"));
      w.physical_ids.push_back(column_id);
      const auto order = static_cast<std::int16_t>(row.Int16("colorder"));
      w.physical_refs.push_back(order);
      std::int32_t seed = 0;
      std::int32_t increment = 0;
      column_info::ReadIdentity(row.Item("autoval"), type, true, seed, increment);
      w.seeds.push_back(seed);
      w.increments.push_back(increment);
      column_ids.push_back(column_id);
      orders.push_back(order);
      // The server of this family stores no computed column.
      const bool computed = (column_info::StatusBits(row, "colstat") & kComputedColstat) != 0;
      any_computed = any_computed || computed;
      w.computed_flags.push_back(computed ? kComputedColumn : 0);
      std::string text;
      if (computed) {
        const auto it = definitions.find({object.object_id, column_id});
        if (it != definitions.end())
          for (const auto& [piece, part] : it->second) text += part;
      }
      w.definitions.push_back(std::move(text));
    });
    if (any_computed) PlaceAroundComputed(w, column_ids, orders);
    // A stop still writes what was read of the object in hand.
    if (object.object_id != 0 && !column_info::WriteDescriptor(object.object_id, w, context)) return true;
    if (!read) return true;
  }
  return true;
}

}  // namespace vx
