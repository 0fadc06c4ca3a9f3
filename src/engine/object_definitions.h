// What the system tables say of objects that are not tables: module texts,
// the columns of keys, the column a default is bound to, and the base type
// of user data types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "api/database.h"
#include "engine/quorvel_sql_parser.h"

namespace vx {

// The stored SQL text of an object, leading line breaks removed.
std::string ReadModuleText(CQuorvelSQLParser& engine, std::int32_t id);
// The key `key_name` of table `table_id`, its columns in table order.
api::KeyDefinition ReadKeyDefinition(CQuorvelSQLParser& engine, std::int32_t table_id, const std::string& key_name);
// The column whose default is object `default_id`.
std::optional<std::string> ReadDefaultColumn(CQuorvelSQLParser& engine, std::int32_t default_id);
// The base type of the user data type `name`.
std::optional<api::UserTypeDefinition> ReadUserType(CQuorvelSQLParser& engine, const std::string& name);

}  // namespace vx
