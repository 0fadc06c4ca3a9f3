// Reads the extended properties a database keeps (SysXprops, 2005 and
// later) with what each is on, named as sp_addextendedproperty names it.
#pragma once

#include <cstdint>
#include <vector>

#include "api/catalog.h"
#include "api/database_schema.h"
#include "engine/quorvel_sql_parser.h"

namespace vx {

struct PlacedProperty {
  // The table the property is on (itself or one of its columns,
  // constraints or triggers); 0 for anything else.
  std::uint32_t table_id = 0;
  api::ExtendedProperty property;
};

// Properties of the database, schemas, user types, objects and their
// columns, in the store's order. Those on something the catalogue does not
// know, and those of other kinds (parameters, indexes, principals), are
// left out.
std::vector<PlacedProperty> ReadExtendedProperties(CQuorvelSQLParser& engine, const api::Catalog& catalog);

}  // namespace vx
