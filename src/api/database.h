// One scanned database: its version, catalogue, table schemas and full
// table structures, row cursors over user and system tables, the stored
// text of modules and the pieces of key, default and type definitions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/backup_file.h"
#include "api/catalog.h"
#include "api/database_schema.h"
#include "api/options.h"
#include "api/row_cursor.h"
#include "api/status.h"
#include "api/table_schema.h"

namespace vx {
class CQuorvelSQLParser;
class DatabaseAccess;
class TableStore;
}

namespace vx::api {

// How many pages of each kind the scan met.
struct PageStatistics {
  std::array<std::uint64_t, 256> by_page_type{};
  std::uint64_t superseded_copies = 0;
  struct Store {
    std::string name;
    std::uint64_t pages = 0;
    // Pages of the store the PFS marks free, left out of it, and the
    // primary records on them.
    std::uint64_t free_pages_left_out = 0;
    std::uint64_t rows_left_out = 0;
    // Rows read, and the count the server keeps for the table (its rowset's
    // row count in SysRowSets; 2005 and later, when it has a rowset).
    std::uint64_t rows = 0;
    std::optional<std::int64_t> server_rows;
  };
  std::vector<Store> system_stores;
};

// The columns of a primary key or unique constraint, and how it is built.
struct KeyDefinition {
  std::vector<Column> columns;  // in table order
  bool clustered = false;
  bool descending = false;
};

// A user data type's base type.
struct UserTypeDefinition {
  std::uint32_t type_code = 0;
  std::int16_t length = 0;
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;
  bool nullable = true;  // false: declared NOT NULL
};

class Database {
 public:
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  VersionFamily version_family() const;
  // The backup file and set the database was read from (the first file
  // when several were read together).
  const std::string& source_path() const { return source_path_; }
  const BackupSet& set() const { return set_; }
  // What of the backup was not at hand (a stripe read without the others),
  // one line each; empty when the backup was read whole.
  const std::vector<std::string>& missing_parts() const { return missing_parts_; }
  const Catalog& catalog() const { return catalog_; }

  // The columns of a user table; NotFound when the catalogue gave the
  // table no column layout.
  Result<TableSchema> Schema(std::uint32_t object_id) const;
  // A cursor over the rows of a user table. `progress` (may be null) is
  // asked between rows whether to stop.
  Result<std::unique_ptr<RowCursor>> OpenTable(std::uint32_t object_id, const ReadOptions& options,
                                               Progress* progress = nullptr);

  // The system stores the scan filled ("SysSchObjs", "SysObjects", ...).
  std::vector<std::string> SystemTableNames() const;
  // A cursor over the rows of one of them (name compared without case).
  Result<std::unique_ptr<RowCursor>> OpenSystemTable(const std::string& name);

  // The full structure of a user table: columns with their properties,
  // keys, indexes, foreign keys and checks. NotFound for an id that is not
  // a user table.
  Result<TableDefinition> DescribeTable(std::uint32_t object_id);
  // Every user table (referenced tables first) and every module (after
  // what it uses).
  DatabaseDefinition DescribeDatabase();

  // The stored SQL text of a view, procedure, function, trigger, check or
  // default (empty when there is none).
  std::string ModuleText(std::uint32_t object_id);
  // The key `key_name` (without schema) of table `table_id`, its columns in
  // table order (DescribeTable gives key order and each column's direction).
  KeyDefinition Key(std::uint32_t table_id, const std::string& key_name);
  // The column a default object is bound to.
  std::optional<std::string> DefaultColumn(std::uint32_t default_id);
  // The base type of a user data type named `name`.
  std::optional<UserTypeDefinition> UserType(const std::string& name);

  PageStatistics Pages() const;

 private:
  friend class vx::DatabaseAccess;
  friend Result<std::unique_ptr<Database>> OpenDatabase(const std::vector<std::string>&, const BackupSet&,
                                                        const OpenOptions&, Progress*);
  friend class BackupFiles;
  friend class BackupFile;
  Database();
  // The table's column layout, loaded into a store of its own.
  Result<std::unique_ptr<vx::TableStore>> LoadTable(std::uint32_t object_id) const;
  // The structure of every user table and module, read on first use.
  const DatabaseDefinition& Structure();

  std::unique_ptr<vx::CQuorvelSQLParser> engine_;
  std::string source_path_;
  BackupSet set_;
  std::vector<std::string> missing_parts_;
  Catalog catalog_;
  std::optional<DatabaseDefinition> structure_;
};

}  // namespace vx::api
