// The objects of an opened database: every catalogued object with its
// typed kind, the one rule by which a name finds a table, and the object
// tree that the desktop program shows and a save walks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx::api {

// sysobjects.xtype / sys.objects.type, by name.
enum class ObjectType : std::uint8_t {
  kOther,
  kUserTable,         // U
  kSystemTable,       // S
  kView,              // V
  kProcedure,         // P
  kReplicationFilter, // RF
  kExtendedProcedure, // X
  kScalarFunction,    // FN
  kInlineFunction,    // IF
  kTableFunction,     // TF
  kTrigger,           // TR
  kPrimaryKey,        // PK
  kUniqueKey,         // UQ
  kCheck,             // C
  kDefault,           // D
  kForeignKey,        // F
  kRule,              // R
};

// The type of a stored two-character type code ("U ", "FN").
ObjectType ObjectTypeOf(const std::string& code);

// The data compression of a table partition (sys.partitions.data_compression).
enum class DataCompression : std::uint8_t { kNone = 0, kRow = 1, kPage = 2, kColumnstore = 3, kColumnstoreArchive = 4 };

// "NONE", "ROW", "PAGE", "COLUMNSTORE", "COLUMNSTORE_ARCHIVE", as the server names them.
const char* DataCompressionName(DataCompression compression);

struct PartitionCompression {
  std::int32_t partition = 1;
  DataCompression compression = DataCompression::kNone;
};

struct CatalogObject {
  std::uint32_t id = 0;
  std::string name;
  std::string schema;  // the owner's name; "dbo" when unknown
  std::string type_code;  // two characters, space padded, as stored
  ObjectType type = ObjectType::kOther;
  std::uint32_t owner_id = 0;
  std::uint32_t parent_id = 0;
  std::optional<std::int64_t> row_count;  // as the catalogue counts them
  // A table's data partitions (heap or clustered index) with their
  // compression, in partition order; empty when the catalogue does not say
  // (SQL Server 2000 and 2005).
  std::vector<PartitionCompression> partitions;

  // schema + "." + name: the label every caller names objects by.
  std::string Label() const { return schema + "." + name; }
  bool IsUserTable() const { return type == ObjectType::kUserTable; }
};

class Catalog {
 public:
  Catalog() = default;
  Catalog(std::vector<CatalogObject> objects, std::vector<std::string> user_types);

  // Every catalogued object, in catalogue order.
  const std::vector<CatalogObject>& Objects() const { return objects_; }
  // User data types, known by name only.
  const std::vector<std::string>& UserTypeNames() const { return user_types_; }
  const CatalogObject* FindById(std::uint32_t id) const;
  // The first object (catalogue order) whose label is `label`.
  const CatalogObject* FindByLabel(const std::string& label) const;
  // A TABLE argument: a label first, then a bare name; user tables win
  // over other objects of the same name. user_tables_only: nothing else.
  const CatalogObject* FindTable(const std::string& wanted, bool user_tables_only = true) const;
  // The labels of every user table, for "there are: ..." messages.
  std::vector<std::string> UserTableLabels() const;

 private:
  std::vector<CatalogObject> objects_;
  std::vector<std::string> user_types_;
  // Positions in objects_ of the first object of each id and label.
  std::unordered_map<std::uint32_t, std::size_t> by_id_;
  std::unordered_map<std::string, std::size_t> by_label_;
};

// What kind of entry of the object tree an object is, for showing and
// saving it.
enum class TreeKind : std::uint8_t {
  kStoredText = 0,  // view, procedure, function, trigger, rule, default
  kPrimaryKey = 1,
  kUniqueKey = 2,
  kCheck = 3,
  kDefault = 4,
  kTable = 6,
  kUserType = 7,
};

// One table of the tree with the entries of its four sub-folders.
struct TreeTable {
  std::string label;
  std::uint32_t id = 0;
  std::vector<std::string> primary_keys, unique_keys, constraints, defaults;
};

// The folders of the object tree, each in the tree's order. The server's
// own views, procedures and functions (object ids with the top bit set, the
// sys and INFORMATION_SCHEMA schemas) go to system_objects, which no save
// walks: a database of SQL Server 2012 and later catalogues them by the
// thousand beside the user's objects.
struct ObjectTree {
  std::vector<TreeTable> tables;
  std::vector<std::string> user_types, views, procedures, defaults, rules, triggers, functions, system_tables;
  std::vector<std::string> system_objects;
};

// Whether an object belongs to the server rather than the database's owner.
bool IsServerObject(const CatalogObject& object);

// Fills the folders from the catalogue by the tree's rules. Only the first
// `objects_placed` objects are placed in the folders (a fill stopped part
// way); the tables placed still get every key, check and default of theirs.
ObjectTree BuildObjectTree(const Catalog& catalog, std::size_t objects_placed = SIZE_MAX);

// One entry of the tree as it is shown or saved: label, kind and, for keys,
// checks and defaults, the owning table's label.
struct TreeEntry {
  std::string label;
  TreeKind kind = TreeKind::kStoredText;
  std::string table;
};

// The entry a label names and how the tree shows it.
std::optional<TreeEntry> FindTreeEntry(const ObjectTree& tree, const std::string& label);

// The entries to save, in saving order: tables, user data types, the
// tables' dependents, then views, stored procedures, defaults, rules,
// triggers and functions. With no names every folder counts as ticked;
// otherwise an object is chosen by its label (a table brings its
// dependents; a user data type is named by its bare name).
std::vector<TreeEntry> CollectSaveEntries(const ObjectTree& tree, const std::vector<std::string>* names);

// The tree's order of labels: case-insensitive, then case-sensitive.
bool LabelBefore(const std::string& a, const std::string& b);

}  // namespace vx::api
