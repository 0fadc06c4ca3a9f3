// Reads the full structure of user tables and the modules of a database
// from the system stores of either family: columns with their properties,
// keys and indexes, foreign keys, checks, and modules in dependency order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "api/catalog.h"
#include "api/database_schema.h"
#include "api/table_schema.h"
#include "engine/quorvel_sql_parser.h"

namespace vx {

// The column layout the catalogue passes derived for a table (nothing when
// there is none); it stands in for column rows the backup lacks and gives
// computed-column definitions.
using LayoutOf = std::function<std::optional<api::TableSchema>(std::uint32_t table_id)>;

// The structure of the user tables (`only_table`: that table alone) and,
// unless `only_table` is given, every module. Tables come with referenced
// tables first; modules after what their text names.
api::DatabaseDefinition ReadDatabaseStructure(CQuorvelSQLParser& engine, const api::Catalog& catalog,
                                              const LayoutOf& layout, std::optional<std::uint32_t> only_table);

}  // namespace vx
