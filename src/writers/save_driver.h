// The save driver: the objects of the opened database as the object tree
// shows them (labels, folders, the constraints under each table), the order
// in which chosen objects are saved, and a whole batch-file save.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "engine/quorvel_sql_parser.h"
#include "writers/ado_database.h"
#include "writers/writer_context.h"

namespace vx {

// One table of the tree with the entries of its four sub-folders.
struct ST_TreeTable {
  std::string label;
  std::uint32_t id = 0;
  std::vector<std::string> primary_keys, unique_keys, constraints, defaults;
};

// The folders of the object tree, each in the tree's order.
struct ST_ObjectTree {
  std::vector<ST_TreeTable> tables;
  std::vector<std::string> user_types, views, procedures, defaults, rules, triggers, functions, system_tables;
};

// Fills the folders from the engine's object catalogue by the tree's rules.
ST_ObjectTree BuildObjectTree(const CQuorvelSQLParser& engine);

// One object that depends on a table (a key, constraint or default).
struct ST_TABLE_DEP_OBJECTS {
  std::string object_name;
  std::uint8_t kind = 0;
  std::string table_name;
};

// One object handed to the entry point while saving.
struct ST_SaveObject {
  std::string label;
  std::uint8_t kind = 0;
  std::string table;  // the owning table's label for kinds 1 to 4
};

// The objects to save, in saving order: tables, user data types, the
// tables' dependents, then views, stored procedures, defaults, rules,
// triggers and functions. With no names every folder counts as ticked;
// otherwise an object is chosen by its label (a table brings its
// dependents; a user data type is named by its bare name).
std::vector<ST_SaveObject> CollectSaveObjects(const ST_ObjectTree& tree, const std::vector<std::string>* names);

// The object a label names and how the tree would show it.
struct ST_TreeEntry {
  bool found = false;
  std::uint8_t kind = 0;
  std::string table;
};
ST_TreeEntry FindTreeEntry(const ST_ObjectTree& tree, const std::string& label);

struct ST_SaveOptions {
  std::string chosen_folder;  // the folder the output folder is created in
  bool without_identity = false;
  std::time_t now = 0;
  // How tables are handled; empty: the engine's table loader.
  TableProcessor process_table;
};

struct ST_SaveResult {
  bool started = false;       // false: the output folder could not be created
  std::string output_folder;  // with a trailing separator (batch-file saves)
  std::string log_text;       // what the "Process Completed" dialog shows
};

// A whole batch-file save: deletes the previous error log, creates the
// output folder, saves the objects in order and writes the batch file.
ST_SaveResult RunBatchSave(CQuorvelSQLParser& engine, const std::vector<ST_SaveObject>& objects,
                           const ST_SaveOptions& options);

// The connect request of the saving-mode dialog: opens `connection` with
// the dialog's fields. On failure `error` holds the driver's description
// (never the password) and the caller may correct the fields and ask again.
bool ConnectForSave(CADODatabase& connection, const ST_ConnectionParams& params, std::string& error);

// A whole save into a live database over the open `connection`: deletes the
// previous error log, runs every object's statements in order and closes
// the connection at the end. (chosen_folder and now are not used.)
ST_SaveResult RunLiveSave(CQuorvelSQLParser& engine, CADODatabase& connection,
                          const std::vector<ST_SaveObject>& objects, const ST_SaveOptions& options);

}  // namespace vx
