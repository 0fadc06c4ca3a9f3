// The full table structure read from real backups against the creation
// scripts of the samples: every key, index, foreign key, default, check
// and NOT NULL of the script is in the recovered structure, with its
// columns; and the whole-database schema script writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "api/backup_file.h"
#include "api/database.h"
#include "cli/run_cli.h"
#include "corpus/corpus_dir.h"
#include "corpus/creation_script.h"
#include "support/file_manager.h"
#include "support/scratch_folder.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> Lower(std::vector<std::string> names) {
  for (std::string& n : names) n = Lower(n);
  return names;
}

std::vector<std::string> Names(const std::vector<api::IndexColumn>& columns) {
  std::vector<std::string> names;
  for (const auto& c : columns) names.push_back(Lower(c.name));
  return names;
}

// The structure of one backup, tables by lower-case name.
struct Structure {
  bool ok = false;
  api::DatabaseDefinition db;
  std::map<std::string, const api::TableDefinition*> tables;
};

Structure Read(const fs::path& file) {
  const fs::path scratch = testing::MakeTempDir("structure-corpus");
  ScratchFolder::Set(ScratchFolder::BaseFor(scratch.string()));
  Structure s;
  auto backup = api::BackupFile::Open(file.string());
  if (backup.ok()) {
    auto db = backup->OpenDatabase(1, api::OpenOptions{}, nullptr);
    if (db.ok()) {
      s.db = (*db)->DescribeDatabase();
      s.ok = true;
    }
  }
  CFileManager().DeleteFolderTree(scratch.string());
  for (const auto& t : s.db.tables) s.tables[Lower(t.name)] = &t;
  return s;
}

// What a comparison found, to print beside the failures.
struct Counts {
  std::size_t foreign_keys = 0, indexes = 0, keys = 0, defaults = 0, checks = 0, not_null = 0;
};

Counts ExpectAsScripted(const Structure& s, const testing::CreationScript& script, const std::string& file) {
  Counts found;
  auto table_of = [&](const std::string& name) -> const api::TableDefinition* {
    const auto it = s.tables.find(Lower(name));
    EXPECT_NE(it, s.tables.end()) << file << ": table " << name;
    return it == s.tables.end() ? nullptr : it->second;
  };
  for (const testing::ScriptForeignKey& key : script.foreign_keys) {
    const api::TableDefinition* t = table_of(key.table);
    if (!t) continue;
    const api::ForeignKeyDefinition* match = nullptr;
    for (const auto& fk : t->foreign_keys)
      if (key.name.empty() ? Lower(fk.columns) == Lower(key.columns) : fk.name == key.name) match = &fk;
    if (!match) {
      ADD_FAILURE() << file << ": foreign key " << key.name << " on " << key.table;
      continue;
    }
    ++found.foreign_keys;
    EXPECT_EQ(Lower(match->columns), Lower(key.columns)) << file << ": " << key.name;
    EXPECT_EQ(Lower(match->referenced_table), "dbo." + Lower(key.referenced_table)) << file << ": " << key.name;
    EXPECT_EQ(Lower(match->referenced_columns), Lower(key.referenced_columns)) << file << ": " << key.name;
  }
  for (const testing::ScriptIndex& index : script.indexes) {
    const api::TableDefinition* t = table_of(index.table);
    if (!t) continue;
    const api::IndexDefinition* match = nullptr;
    for (const auto& i : t->indexes) {
      const bool same_kind = index.kind == "index" ? i.kind == api::IndexKind::kIndex
                             : index.kind == "unique" ? i.kind == api::IndexKind::kUniqueConstraint
                                                      : i.kind == api::IndexKind::kPrimaryKey;
      if (same_kind && (index.name.empty() ? Names(i.key_columns) == Lower(index.columns) : i.name == index.name))
        match = &i;
    }
    if (!match) {
      ADD_FAILURE() << file << ": " << index.kind << " " << index.name << " on " << index.table;
      continue;
    }
    ++(index.kind == "index" ? found.indexes : found.keys);
    EXPECT_EQ(Names(match->key_columns), Lower(index.columns)) << file << ": " << index.name;
    EXPECT_EQ(match->clustered, index.clustered) << file << ": " << index.name;
  }
  for (const testing::ScriptConstraint& d : script.defaults) {
    const api::TableDefinition* t = table_of(d.table);
    const api::ColumnDefinition* column = nullptr;
    if (t)
      for (const auto& c : t->columns)
        if (Lower(c.name) == Lower(d.column)) column = &c;
    if (!column || !column->default_value) {
      ADD_FAILURE() << file << ": default on " << d.table << "." << d.column;
      continue;
    }
    ++found.defaults;
    EXPECT_FALSE(column->default_value->expression.empty()) << file << ": " << d.column;
    if (!d.name.empty()) {
      EXPECT_EQ(column->default_value->name, d.name) << file;
    }
  }
  std::map<std::string, std::size_t> checks_per_table;
  for (const testing::ScriptConstraint& c : script.checks) {
    ++checks_per_table[Lower(c.table)];
    if (c.name.empty()) continue;
    const api::TableDefinition* t = table_of(c.table);
    if (!t) continue;
    const bool named = std::any_of(t->checks.begin(), t->checks.end(),
                                   [&](const api::CheckDefinition& k) { return k.name == c.name && !k.expression.empty(); });
    EXPECT_TRUE(named) << file << ": check " << c.name;
  }
  for (const auto& [table, count] : checks_per_table) {
    const api::TableDefinition* t = table_of(table);
    if (!t) continue;
    EXPECT_EQ(t->checks.size(), count) << file << ": checks of " << table;
    found.checks += std::min(t->checks.size(), count);
  }
  for (const testing::ScriptTable& scripted : script.tables) {
    const api::TableDefinition* t = table_of(scripted.name);
    if (!t) continue;
    std::set<std::string> expected;
    if (const auto it = script.not_null.find(scripted.name); it != script.not_null.end())
      for (const std::string& c : it->second) expected.insert(Lower(c));
    std::set<std::string> mine;
    for (const auto& c : t->columns)
      if (!c.nullable) mine.insert(Lower(c.name));
    EXPECT_EQ(mine, expected) << file << ": NOT NULL columns of " << scripted.name;
    found.not_null += mine.size();
  }
  return found;
}

TEST(CorpusStructure, NorthwindHasEveryScriptedKeyIndexConstraintAndNotNull) {
  VX_REQUIRE_CORPUS(corpus);
  const auto script = testing::ReadCreationScript(corpus / "truth" / "instnwnd.sql");
  ASSERT_EQ(script.foreign_keys.size(), 13u);
  ASSERT_EQ(std::count_if(script.indexes.begin(), script.indexes.end(),
                          [](const testing::ScriptIndex& i) { return i.kind == "index"; }),
            26);
  for (const char* name : {"nw2008_pristine_thuyluv.bak", "nw2005_NORTHWND_minatop3.bak", "nw2005_salmanshariff.bak",
                           "nw2008r2_victorcobden.bak"}) {
    const Structure s = Read(corpus / name);
    ASSERT_TRUE(s.ok) << name;
    const Counts found = ExpectAsScripted(s, script, name);
    EXPECT_EQ(found.foreign_keys, 13u) << name;
    EXPECT_EQ(found.indexes, 26u) << name;
    EXPECT_EQ(found.keys, 13u) << name;
    EXPECT_EQ(found.defaults, 9u) << name;
    EXPECT_EQ(found.checks, 8u) << name;
    // The script's 32 "NOT NULL" include two of view conditions ("IS NOT NULL").
    EXPECT_EQ(found.not_null, 30u) << name;
    // Identities continue where the original stopped.
    const api::ColumnDefinition* order_id = s.tables.at("orders")->FindColumn("OrderID");
    ASSERT_NE(order_id, nullptr);
    EXPECT_TRUE(order_id->identity);
    EXPECT_EQ(order_id->identity_last, 11077) << name;
    // Foreign keys never name a table before it is created.
    std::set<std::uint32_t> placed;
    for (const auto& t : s.db.tables) {
      for (const auto& fk : t.foreign_keys)
        if (fk.referenced_table_id != t.object_id) {
          EXPECT_TRUE(placed.count(fk.referenced_table_id)) << t.name;
        }
      placed.insert(t.object_id);
    }
  }
}

TEST(CorpusStructure, PubsHasEveryScriptedKeyIndexConstraintAndNotNull) {
  VX_REQUIRE_CORPUS(corpus);
  const auto script = testing::ReadCreationScript(corpus / "truth" / "instpubs.sql");
  ASSERT_FALSE(script.foreign_keys.empty());
  for (const char* name : {"pubs2012_ugr95.bak", "pubs2012_dwipnandi.bak"}) {
    const Structure s = Read(corpus / name);
    ASSERT_TRUE(s.ok) << name;
    const Counts found = ExpectAsScripted(s, script, name);
    EXPECT_EQ(found.foreign_keys, script.foreign_keys.size()) << name;
    EXPECT_EQ(found.indexes + found.keys, script.indexes.size()) << name;
    EXPECT_EQ(found.defaults, script.defaults.size()) << name;
    EXPECT_EQ(found.checks, script.checks.size()) << name;
    // employee_ind is clustered on three columns in key order.
    const auto& employee = *s.tables.at("employee");
    const auto it = std::find_if(employee.indexes.begin(), employee.indexes.end(),
                                 [](const api::IndexDefinition& i) { return i.name == "employee_ind"; });
    ASSERT_NE(it, employee.indexes.end());
    EXPECT_EQ(Names(it->key_columns), (std::vector<std::string>{"lname", "fname", "minit"}));
    // Nothing in the script is NOT FOR REPLICATION.
    for (const auto& [table_name, table] : s.tables) {
      for (const auto& check : table->checks) EXPECT_FALSE(check.not_for_replication) << check.name;
      for (const auto& key : table->foreign_keys) EXPECT_FALSE(key.not_for_replication) << key.name;
    }
    // A column of a user type keeps the type's name; the script's three
    // types are in the model, each NOT NULL as declared.
    EXPECT_EQ(employee.FindColumn("emp_id")->user_type, "empid");
    std::set<std::string> types;
    for (const auto& type : s.db.types) {
      types.insert(type.name);
      EXPECT_FALSE(type.nullable) << type.name;
      EXPECT_EQ(type.schema, "dbo") << type.name;
    }
    EXPECT_EQ(types, script.user_types) << name;
  }
}

// User types come before the tables that use them; a column whose collation
// is not the database's says so (the dbareports backup's info.Alerts keeps
// the server's SQL collation in a Latin1_General_CI_AS database), and a
// database whose columns all share its collation has no COLLATE at all.
TEST(CorpusStructure, SchemaVerbWritesTypesFirstAndCollationsThatDiffer) {
  VX_REQUIRE_CORPUS(corpus);
  const auto pubs = testing::RunCli({"schema", (corpus / "pubs2012_dwipnandi.bak").string()});
  ASSERT_EQ(pubs.exit_code, 0) << pubs.err;
  EXPECT_EQ(pubs.out.rfind("CREATE TYPE [dbo].[id] FROM [varchar](11) NOT NULL\r\nGO\r\n", 0), 0u)
      << pubs.out.substr(0, 300);
  EXPECT_LT(pubs.out.find("CREATE TYPE [dbo].[empid] FROM [char](9) NOT NULL"), pubs.out.find(" CREATE TABLE "));
  EXPECT_EQ(pubs.out.find("COLLATE"), std::string::npos);

  const auto reports = testing::RunCli({"schema", (corpus / "dbatools2008r2_dbareports_full.bak").string(), "info.Alerts"});
  ASSERT_EQ(reports.exit_code, 0) << reports.err;
  EXPECT_NE(reports.out.find("[Category] [nvarchar](128)  COLLATE SQL_Latin1_General_CP1_CI_AS NULL"), std::string::npos)
      << reports.out.substr(0, 600);
  EXPECT_EQ(reports.out.find("is not known"), std::string::npos);
}

// A column of a user type is declared with the type's name, as the
// creation script declares it, after the type's CREATE TYPE (made from the
// base type the script gives it); its base type stays in the model.
TEST(CorpusStructure, PubsColumnsAreDeclaredWithTheirUserTypes) {
  VX_REQUIRE_CORPUS(corpus);
  const auto script = testing::ReadCreationScript(corpus / "truth" / "instpubs.sql");
  for (const char* name : {"pubs2012_ugr95.bak", "pubs2012_dwipnandi.bak"}) {
    const Structure s = Read(corpus / name);
    ASSERT_TRUE(s.ok) << name;
    const auto result = testing::RunCli({"schema", (corpus / name).string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string& out = result.out;
    const std::size_t first_table = out.find(" CREATE TABLE ");
    for (const auto& [type, base] : script.user_type_bases) {
      const std::string create = "CREATE TYPE [dbo].[" + type + "] FROM [" + base.type + "](" +
                                 std::to_string(base.length_argument) + ") NOT NULL\r\n";
      EXPECT_LT(out.find(create), first_table) << name << ": " << create;
    }
    std::size_t declared = 0;
    for (const testing::ScriptTable& table : script.tables) {
      const std::size_t create = out.find(" CREATE TABLE [dbo].[" + table.name + "](");
      ASSERT_NE(create, std::string::npos) << name << ": " << table.name;
      const std::string statement = out.substr(create, out.find("\r\n", create) - create);
      const api::TableDefinition* t = s.tables.at(Lower(table.name));
      for (const testing::ScriptColumn& column : table.columns) {
        if (!script.user_types.count(column.type)) continue;
        ++declared;
        const api::ColumnDefinition* c = t->FindColumn(column.name);
        ASSERT_NE(c, nullptr) << table.name << "." << column.name;
        EXPECT_EQ(c->user_type, column.type) << table.name << "." << column.name;
        EXPECT_EQ(c->user_type_schema, "dbo") << table.name << "." << column.name;
        EXPECT_EQ(c->type_code, script.user_type_bases.at(column.type).type == "char" ? 175u : 167u);
        EXPECT_NE(statement.find("[" + column.name + "] [dbo].[" + column.type + "]  NOT NULL"), std::string::npos)
            << name << ": " << statement;
      }
    }
    EXPECT_EQ(declared, 7u) << name;  // au_id twice, title_id four times, emp_id
  }
}

// The dbareports backup keeps thirteen table types (tvp_*), each with an
// internal table behind it: they are modelled as types, written before the
// procedures that take them, and their internal tables are no user tables.
TEST(CorpusStructure, TableTypesComeBeforeTheProceduresThatTakeThem) {
  VX_REQUIRE_CORPUS(corpus);
  const fs::path file = corpus / "dbatools2008r2_dbareports_full.bak";
  const Structure s = Read(file);
  ASSERT_TRUE(s.ok);
  ASSERT_EQ(s.db.table_types.size(), 13u);
  for (const api::TableTypeDefinition& type : s.db.table_types) {
    EXPECT_EQ(type.table.name.rfind("tvp_", 0), 0u) << type.table.name;
    EXPECT_FALSE(type.table.columns.empty()) << type.table.name;
  }
  for (const api::TableDefinition& t : s.db.tables) EXPECT_EQ(t.name.rfind("TT_", 0), std::string::npos) << t.name;

  const auto objects = testing::RunCli({"objects", file.string()});
  ASSERT_EQ(objects.exit_code, 0) << objects.err;
  EXPECT_EQ(objects.out.find("TT_"), std::string::npos);

  const auto result = testing::RunCli({"schema", file.string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string& out = result.out;
  const std::size_t clients = out.find(
      "CREATE TYPE [dbo].[tvp_Clients] AS TABLE(\r\n\t[ClientID] [int] NULL,\r\n\t[ClientName] [nvarchar](50) NOT NULL,"
      "\r\n\t[External] [bit] NULL,\r\n\t[U] [bit] NULL\r\n)\r\nGO\r\n");
  ASSERT_NE(clients, std::string::npos) << out.substr(0, 1000);
  EXPECT_LT(out.find("CREATE SCHEMA [info]"), out.find("CREATE TYPE [info]."));
  EXPECT_LT(out.rfind(" AS TABLE("), out.find(" CREATE TABLE "));
  EXPECT_LT(out.rfind(" AS TABLE("), out.find(" READONLY"));

  const auto type_script = testing::RunCli({"script", file.string(), "tvp_Clients"});
  ASSERT_EQ(type_script.exit_code, 0) << type_script.err;
  EXPECT_EQ(type_script.out.rfind("CREATE TYPE [dbo].[tvp_Clients] AS TABLE(", 0), 0u) << type_script.out;
}

// Every extended property the server counts is written, last, after what
// it is on; a value's quote is doubled.
TEST(CorpusStructure, SchemaVerbWritesEveryExtendedProperty) {
  VX_REQUIRE_CORPUS(corpus);
  const struct {
    const char* file;
    std::size_t count;
    const char* line;
  } cases[] = {
      {"nw2008_variantschema_mikhailtarrasov.bak", 2093,
       "EXEC sys.sp_addextendedproperty @name=N'MS_Description', @value=N'Shippers'' names and phone numbers.', "
       "@level0type=N'SCHEMA', @level0name=N'dbo', @level1type=N'TABLE', @level1name=N'Shipper'\r\nGO\r\n"},
      {"nw2008r2_victorcobden.bak", 9,
       "EXEC sys.sp_addextendedproperty @name=N'microsoft_database_tools_support', @value=1, @level0type=N'SCHEMA', "
       "@level0name=N'dbo', @level1type=N'PROCEDURE', @level1name=N'sp_helpdiagrams'\r\nGO\r\n"},
  };
  for (const auto& c : cases) {
    const auto result = testing::RunCli({"schema", (corpus / c.file).string()});
    ASSERT_EQ(result.exit_code, 0) << c.file << ": " << result.err;
    const std::string& out = result.out;
    const std::string exec = "EXEC sys.sp_addextendedproperty ";
    std::size_t n = 0;
    for (auto at = out.find(exec); at != std::string::npos; at = out.find(exec, at + 1)) ++n;
    EXPECT_EQ(n, c.count) << c.file;
    EXPECT_NE(out.find(c.line), std::string::npos) << c.file;
    EXPECT_LT(out.rfind(" CREATE TABLE "), out.find(exec)) << c.file;
    EXPECT_LT(out.rfind("\r\nGO\r\n", out.find(exec)), out.find(exec)) << c.file;
  }
}

// The 2000 family: keys and indexes come from sysindexes, foreign keys
// from sysreferences; every key names columns of its table.
TEST(CorpusStructure, Sql2000KeysNameColumnsOfTheirTables) {
  VX_REQUIRE_CORPUS(corpus);
  const Structure s = Read(corpus / "sql2000_oa_20090312_svn2github.bak");
  ASSERT_TRUE(s.ok);
  std::size_t primary_keys = 0, not_null = 0;
  for (const auto& t : s.db.tables) {
    for (const auto& index : t.indexes) {
      EXPECT_FALSE(index.key_columns.empty()) << t.name << "." << index.name;
      for (const auto& c : index.key_columns) EXPECT_NE(t.FindColumn(c.name), nullptr) << t.name << "." << c.name;
      if (index.kind == api::IndexKind::kPrimaryKey) {
        ++primary_keys;
        for (const auto& c : index.key_columns) EXPECT_FALSE(t.FindColumn(c.name)->nullable) << t.name << "." << c.name;
      }
    }
    for (const auto& fk : t.foreign_keys) {
      EXPECT_EQ(fk.columns.size(), fk.referenced_columns.size()) << fk.name;
      for (const auto& c : fk.columns) EXPECT_NE(t.FindColumn(c), nullptr) << fk.name;
    }
    for (const auto& c : t.columns) not_null += c.nullable ? 0 : 1;
  }
  EXPECT_GT(primary_keys, 0u);
  EXPECT_GT(not_null, 0u);
}

TEST(CorpusStructure, SchemaVerbWritesTheWholeDatabaseInDependencyOrder) {
  VX_REQUIRE_CORPUS(corpus);
  const auto result = testing::RunCli({"schema", (corpus / "nw2008_pristine_thuyluv.bak").string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string& out = result.out;
  auto count = [&out](const std::string& what) {
    std::size_t n = 0;
    for (auto at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(" CREATE TABLE "), 13u);
  EXPECT_EQ(count(" FOREIGN KEY ("), 13u);
  EXPECT_EQ(count("CREATE NONCLUSTERED INDEX "), 26u);
  EXPECT_EQ(count(" NOT NULL "), 30u);
  EXPECT_EQ(count(" DEFAULT ("), 9u);
  EXPECT_NE(out.find("PRIMARY KEY CLUSTERED ([OrderID] ASC, [ProductID] ASC)"), std::string::npos);
  EXPECT_NE(out.find("DBCC CHECKIDENT (N'[dbo].[Orders]', RESEED, 11077)"), std::string::npos);
  // Tables before keys, keys before the foreign keys that need them, then modules.
  EXPECT_LT(out.rfind(" CREATE TABLE "), out.find("ALTER TABLE"));
  EXPECT_LT(out.rfind("PRIMARY KEY"), out.find("FOREIGN KEY"));
  EXPECT_LT(out.rfind("FOREIGN KEY"), out.find("create view"));
  // A view that uses another view comes after it.
  EXPECT_LT(out.find("create view \"Order Subtotals\""), out.find("create view \"Sales Totals by Amount\""));
  EXPECT_LT(out.find("create view \"Product Sales for 1997\""), out.find("create view \"Category Sales for 1997\""));
}

}  // namespace
}  // namespace vx
