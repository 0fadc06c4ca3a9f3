// The engine behind an api::Database, for the engine's own tools and tests
// that build a database by hand (a catalogue and system rows without a
// scan). Callers above the API never use it.
#pragma once

#include <memory>
#include <string>

#include "api/database.h"
#include "engine/quorvel_sql_parser.h"

namespace vx {

class DatabaseAccess {
 public:
  // A database over an engine that was configured (and maybe scanned) by
  // hand; its catalogue is read from the engine now.
  static std::unique_ptr<api::Database> Wrap(std::unique_ptr<CQuorvelSQLParser> engine, std::string source_path);
  static CQuorvelSQLParser& Engine(api::Database& db) { return *db.engine_; }
  // Reads the catalogue again after the engine's entries changed.
  static void ReloadCatalog(api::Database& db);
};

}  // namespace vx
