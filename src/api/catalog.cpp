#include "api/catalog.h"

#include <algorithm>
#include <fmt/format.h>
#include <set>

namespace vx::api {

const char* DataCompressionName(DataCompression compression) {
  switch (compression) {
    case DataCompression::kNone: return "NONE";
    case DataCompression::kRow: return "ROW";
    case DataCompression::kPage: return "PAGE";
    case DataCompression::kColumnstore: return "COLUMNSTORE";
    case DataCompression::kColumnstoreArchive: return "COLUMNSTORE_ARCHIVE";
  }
  return "NONE";
}

ObjectType ObjectTypeOf(const std::string& code) {
  static const std::map<std::string, ObjectType> kTypes = {
      {"U ", ObjectType::kUserTable},         {"S ", ObjectType::kSystemTable},
      {"V ", ObjectType::kView},              {"P ", ObjectType::kProcedure},
      {"RF", ObjectType::kReplicationFilter}, {"X ", ObjectType::kExtendedProcedure},
      {"FN", ObjectType::kScalarFunction},    {"IF", ObjectType::kInlineFunction},
      {"TF", ObjectType::kTableFunction},     {"TR", ObjectType::kTrigger},
      {"PK", ObjectType::kPrimaryKey},        {"UQ", ObjectType::kUniqueKey},
      {"C ", ObjectType::kCheck},             {"D ", ObjectType::kDefault},
      {"F ", ObjectType::kForeignKey},        {"R ", ObjectType::kRule},
  };
  const auto it = kTypes.find(code);
  return it == kTypes.end() ? ObjectType::kOther : it->second;
}

Catalog::Catalog(std::vector<CatalogObject> objects, std::vector<std::string> user_types)
    : objects_(std::move(objects)), user_types_(std::move(user_types)) {
  // A save looks up every object by id and label: a scan of the list each
  // time made a large database's save quadratic. The first object of an id
  // or a label is the one found, as catalogue order had it.
  by_id_.reserve(objects_.size());
  by_label_.reserve(objects_.size());
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    by_id_.emplace(objects_[i].id, i);
    by_label_.emplace(objects_[i].Label(), i);
  }
}

const CatalogObject* Catalog::FindById(std::uint32_t id) const {
  const auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : &objects_[it->second];
}

const CatalogObject* Catalog::FindByLabel(const std::string& label) const {
  const auto it = by_label_.find(label);
  return it == by_label_.end() ? nullptr : &objects_[it->second];
}

const CatalogObject* Catalog::FindTable(const std::string& wanted, bool user_tables_only) const {
  const CatalogObject* by_label = nullptr;
  const CatalogObject* by_name = nullptr;
  auto better = [](const CatalogObject*& slot, const CatalogObject& o) {
    if (!slot || (!slot->IsUserTable() && o.IsUserTable())) slot = &o;
  };
  for (const CatalogObject& o : objects_) {
    if (user_tables_only && !o.IsUserTable()) continue;
    if (o.Label() == wanted) better(by_label, o);
    if (o.name == wanted) better(by_name, o);
  }
  return by_label ? by_label : by_name;
}

std::vector<std::string> Catalog::UserTableLabels() const {
  std::vector<std::string> labels;
  for (const CatalogObject& o : objects_)
    if (o.IsUserTable()) labels.push_back(o.Label());
  return labels;
}

namespace {

// Adds the label unless the folder already holds it; `seen` remembers
// every folder's labels, so a large catalogue is not searched over and over.
class FolderFiller {
 public:
  bool InsertIfNew(std::vector<std::string>& folder, const std::string& label) {
    if (!seen_[&folder].insert(label).second) return false;
    folder.push_back(label);
    return true;
  }

 private:
  std::map<const std::vector<std::string>*, std::set<std::string>> seen_;
};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void SortLabels(std::vector<std::string>& labels) { std::stable_sort(labels.begin(), labels.end(), LabelBefore); }

}  // namespace

bool IsServerObject(const CatalogObject& object) {
  // The server numbers its own objects below zero (as a signed id).
  return (object.id & 0x80000000u) != 0 || object.schema == "sys" || object.schema == "INFORMATION_SCHEMA";
}

bool LabelBefore(const std::string& a, const std::string& b) {
  const bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                 [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
  const bool more = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                                 [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
  if (less != more) return less;
  return a < b;
}

ObjectTree BuildObjectTree(const Catalog& catalog, std::size_t objects_placed) {
  ObjectTree tree;
  FolderFiller folders;
  auto InsertIfNew = [&folders](std::vector<std::string>& folder, const std::string& label) {
    return folders.InsertIfNew(folder, label);
  };
  std::map<std::uint32_t, std::size_t> table_by_id;  // first table of each id
  std::set<std::string> table_labels;
  int unnamed = 0;
  const std::vector<CatalogObject>& objects = catalog.Objects();
  for (std::size_t k = 0; k < objects.size() && k < objects_placed; ++k) {
    const CatalogObject& o = objects[k];
    const ObjectType type = o.type;
    if (o.parent_id != 0 && type != ObjectType::kTrigger) continue;
    switch (type) {
      case ObjectType::kOther: case ObjectType::kPrimaryKey: case ObjectType::kForeignKey: continue;
      default: break;
    }
    std::string name = o.name;
    if (name == "dtproperties") continue;
    if (name.empty()) name = fmt::format("Rec_Table##{}", unnamed++);
    const std::string label = o.schema + "." + name;
    if (type != ObjectType::kSystemTable && type != ObjectType::kUserTable && IsServerObject(o)) {
      InsertIfNew(tree.system_objects, label);
      continue;
    }
    switch (type) {
      case ObjectType::kCheck: case ObjectType::kUniqueKey: case ObjectType::kRule:
        InsertIfNew(tree.rules, label);
        break;
      case ObjectType::kDefault: InsertIfNew(tree.defaults, label); break;
      case ObjectType::kProcedure: case ObjectType::kReplicationFilter: case ObjectType::kExtendedProcedure:
        InsertIfNew(tree.procedures, label);
        break;
      case ObjectType::kSystemTable: InsertIfNew(tree.system_tables, label); break;
      case ObjectType::kTrigger: InsertIfNew(tree.triggers, label); break;
      case ObjectType::kView: InsertIfNew(tree.views, label); break;
      case ObjectType::kUserTable: {
        // The server's own trace tables are catalogued as user tables.
        if (label == "sys.trace_xe_action_map" || label == "sys.trace_xe_event_map" ||
            label == "dbo.trace_xe_action_map" || label == "dbo.trace_xe_event_map")
          continue;
        if (table_labels.insert(label).second) {
          table_by_id.emplace(o.id, tree.tables.size());
          tree.tables.push_back(TreeTable{label, o.id, {}, {}, {}, {}});
        }
        break;
      }
      default: InsertIfNew(tree.functions, label); break;
    }
  }
  for (const CatalogObject& o : catalog.Objects()) {
    if (o.parent_id == 0) continue;
    const ObjectType type = o.type;
    if (type != ObjectType::kCheck && type != ObjectType::kDefault && type != ObjectType::kPrimaryKey &&
        type != ObjectType::kUniqueKey && type != ObjectType::kRule)
      continue;
    const auto found = table_by_id.find(o.parent_id);
    if (found == table_by_id.end()) continue;
    TreeTable* table = &tree.tables[found->second];
    const std::string label = o.Label();
    if (type == ObjectType::kPrimaryKey) InsertIfNew(table->primary_keys, label);
    else if (type == ObjectType::kUniqueKey) InsertIfNew(table->unique_keys, label);
    else if (type == ObjectType::kDefault) InsertIfNew(table->defaults, label);
    else InsertIfNew(table->constraints, label);
  }
  for (const std::string& name : catalog.UserTypeNames()) InsertIfNew(tree.user_types, name);
  std::stable_sort(tree.tables.begin(), tree.tables.end(),
                   [](const TreeTable& a, const TreeTable& b) { return LabelBefore(a.label, b.label); });
  for (auto* folder : {&tree.rules, &tree.defaults, &tree.procedures, &tree.system_tables, &tree.triggers,
                       &tree.functions, &tree.system_objects})
    SortLabels(*folder);
  return tree;
}

std::vector<TreeEntry> CollectSaveEntries(const ObjectTree& tree, const std::vector<std::string>* names) {
  auto named = [&](const std::string& label) {
    return names == nullptr || std::find(names->begin(), names->end(), label) != names->end();
  };
  std::vector<TreeEntry> order;
  std::vector<TreeEntry> dependents;
  for (const TreeTable& table : tree.tables) {
    const bool table_ticked = named(table.label);
    if (table_ticked) order.push_back({table.label, TreeKind::kTable, {}});
    const std::pair<const std::vector<std::string>*, TreeKind> folders[] = {
        {&table.primary_keys, TreeKind::kPrimaryKey},
        {&table.unique_keys, TreeKind::kUniqueKey},
        {&table.constraints, TreeKind::kCheck},
        {&table.defaults, TreeKind::kDefault}};
    for (const auto& [entries, kind] : folders)
      for (const std::string& entry : *entries)
        if (table_ticked || named(entry)) dependents.push_back({entry, kind, table.label});
  }
  for (const std::string& type : tree.user_types)
    if (named(type)) order.push_back({type, TreeKind::kUserType, {}});
  order.insert(order.end(), dependents.begin(), dependents.end());
  for (const auto* folder : {&tree.views, &tree.procedures, &tree.defaults, &tree.rules, &tree.triggers,
                             &tree.functions})
    for (const std::string& label : *folder)
      if (named(label)) order.push_back({label, TreeKind::kStoredText, {}});
  return order;
}

std::optional<TreeEntry> FindTreeEntry(const ObjectTree& tree, const std::string& label) {
  auto in = [&](const std::vector<std::string>& folder) {
    return std::find(folder.begin(), folder.end(), label) != folder.end();
  };
  for (const TreeTable& table : tree.tables) {
    if (table.label == label) return TreeEntry{label, TreeKind::kTable, {}};
    if (in(table.primary_keys)) return TreeEntry{label, TreeKind::kPrimaryKey, table.label};
    if (in(table.unique_keys)) return TreeEntry{label, TreeKind::kUniqueKey, table.label};
    if (in(table.constraints)) return TreeEntry{label, TreeKind::kCheck, table.label};
    if (in(table.defaults)) return TreeEntry{label, TreeKind::kDefault, table.label};
  }
  if (in(tree.system_tables)) return TreeEntry{label, TreeKind::kTable, {}};
  if (in(tree.user_types)) return TreeEntry{label, TreeKind::kUserType, {}};
  for (const auto* folder : {&tree.views, &tree.procedures, &tree.defaults, &tree.rules, &tree.triggers,
                             &tree.functions, &tree.system_objects})
    if (in(*folder)) return TreeEntry{label, TreeKind::kStoredText, {}};
  return std::nullopt;
}

}  // namespace vx::api
