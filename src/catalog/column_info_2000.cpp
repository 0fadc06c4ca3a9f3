// Column descriptors of a SQL Server 2000 database, from SysColumns alone:
// every column row carries its own place (xoffset, bitpos) and physical
// column k is the column with column id k.
#include "catalog/column_info.h"
#include "catalog/column_info_common.h"

namespace vx {

using column_info::ObjectRows;
using column_info::WorkingColumns;

bool BuildColumnInfo2000(CQuorvelSysTables2000& tables, const ColumnBuildContext& context) {
  TableStore* columns = tables.Find("SysColumns");
  if (!columns) return true;

  std::vector<ObjectRows> objects;
  const bool whole = column_info::GroupRowsByObject(*columns, "id", context.stop, objects);
  if (!whole) return true;

  if (context.progress_range) context.progress_range(0, static_cast<std::int64_t>(columns->RowCount()) + 1);
  for (const ObjectRows& object : objects) {
    WorkingColumns w;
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
      w.physical_refs.push_back(static_cast<std::int16_t>(row.Int16("colorder")));
      std::int32_t seed = 0;
      std::int32_t increment = 0;
      column_info::ReadIdentity(row.Item("autoval"), type, true, seed, increment);
      w.seeds.push_back(seed);
      w.increments.push_back(increment);
    });
    // A stop still writes what was read of the object in hand.
    if (object.object_id != 0 && !column_info::WriteDescriptor(object.object_id, w, context)) return true;
    if (!read) return true;
  }
  return true;
}

}  // namespace vx
