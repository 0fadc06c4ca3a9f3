// Test helpers for the script writers: a scratch folder and output folder
// per test, hand-built tables and values, and script files read back.
#pragma once

#include <bit>
#include <filesystem>
#include <map>
#include <memory>
#include <type_traits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/database.h"
#include "api/value.h"
#include "engine/database_access.h"
#include "engine/table_cursor.h"
#include "storage/item.h"
#include "storage/table_store.h"
#include "support/file_manager.h"
#include "support/scratch_folder.h"
#include "support/text.h"
#include "tests_temp_dir.h"

namespace vx::testing {

// A temporary scratch folder (made current) with an output folder in it.
class WriterFolders {
 public:
  WriterFolders() : root_(MakeTempDir("writers")) {
    ScratchFolder::Set(ScratchFolder::BaseFor(root_.string()));
    std::filesystem::create_directories(Output());
  }
  ~WriterFolders() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  WriterFolders(const WriterFolders&) = delete;
  WriterFolders& operator=(const WriterFolders&) = delete;

  std::filesystem::path Root() const { return root_; }
  std::filesystem::path Output() const { return root_ / "out"; }
  std::string OutputFolder() const { return Output().string() + "/"; }

 private:
  std::filesystem::path root_;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A script file's text after its 4-byte header (UTF-8); the header must be
// FF FE 20 00.
inline std::string ReadScript(const std::filesystem::path& path, bool* header_ok = nullptr) {
  const std::string bytes = ReadBytes(path);
  const bool ok = bytes.size() >= 4 && bytes.compare(0, 4, std::string("\xFF\xFE \0", 4)) == 0;
  if (header_ok) *header_ok = ok;
  if (!ok) return {};
  return Utf16ToUtf8(ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4, bytes.size() - 4), false);
}

struct TestColumn {
  std::string name;
  std::uint32_t type = 56;
  std::uint32_t length = 4;
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;
  std::int32_t seed = 0;
  std::int32_t increment = 0;
};

inline void DescribeTable(TableStore& table, const std::vector<TestColumn>& columns) {
  std::vector<std::uint32_t> types, lengths, ids;
  std::vector<std::string> names;
  std::vector<std::int16_t> refs;
  std::vector<std::uint8_t> precisions, scales;
  std::vector<std::int32_t> flags, seeds, increments;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const TestColumn& c = columns[i];
    types.push_back(c.type);
    lengths.push_back(c.length);
    ids.push_back(static_cast<std::uint32_t>(i + 1));
    names.push_back(c.name);
    refs.push_back(static_cast<std::int16_t>(i + 1));
    precisions.push_back(c.precision);
    scales.push_back(c.scale);
    flags.push_back(1);
    seeds.push_back(c.seed);
    increments.push_back(c.increment);
  }
  table.SetColumns("usertable", types, names, lengths, ids, refs, precisions, scales, flags);
  table.SetIdentityValues(seeds, increments);
}

// The columns of a hand-described table as the API gives them.
inline api::TableSchema SchemaOf(const TableStore& table) { return SchemaOfStore(table, 0, 2); }

// A database with no backup behind it: a catalogue and system rows made by
// hand on its engine.
class HandBuiltDatabase {
 public:
  explicit HandBuiltDatabase(int version_family = 2, std::string source_path = "/backups/hand.bak") {
    auto engine = std::make_unique<CQuorvelSQLParser>();
    engine->VersionFamily = version_family;
    engine_ = engine.get();
    db_ = DatabaseAccess::Wrap(std::move(engine), std::move(source_path));
  }
  api::Database& Db() { return *db_; }
  CQuorvelSQLParser& Engine() { return *engine_; }
  void SetFamily(int family) { engine_->VersionFamily = family; }
  void AddObject(std::uint32_t id, std::string name, std::string type, std::uint32_t owner, std::uint32_t parent) {
    engine_->AddCatalogueObject(id, std::move(name), std::move(type), owner, parent);
    DatabaseAccess::ReloadCatalog(*db_);
  }
  void SetOwnerNames(std::map<std::uint32_t, std::string> names) {
    engine_->SetOwnerNames(std::move(names));
    DatabaseAccess::ReloadCatalog(*db_);
  }
  void SetUserTypeNames(std::vector<std::string> names) {
    engine_->SetUserTypeNames(std::move(names));
    DatabaseAccess::ReloadCatalog(*db_);
  }
  TableStore& Store2005(const char* name) { return *engine_->SysTables2008().Find(name); }
  TableStore& Store2000(const char* name) { return *engine_->SysTables2000().Find(name); }

 private:
  CQuorvelSQLParser* engine_ = nullptr;  // owned by db_
  std::unique_ptr<api::Database> db_;
};

inline ITEM Raw(const std::vector<std::uint8_t>& bytes) {
  ITEM item;
  item.SetRaw(ByteSpan(bytes.data(), bytes.size()), 0);
  return item;
}
inline ITEM Chars(std::string_view text) {
  return Raw(std::vector<std::uint8_t>(text.begin(), text.end()));
}
inline ITEM Wide(std::string_view text) {
  ITEM item;
  item.SetText(text);
  return item;
}
template <typename T>
ITEM Number(T value) {
  std::vector<std::uint8_t> bytes(sizeof(T));
  if constexpr (std::is_floating_point_v<T>) {
    using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
    WriteLE<Bits>(bytes.data(), std::bit_cast<Bits>(value));
  } else {
    WriteLE<T>(bytes.data(), value);
  }
  return Raw(bytes);
}
// A large value assembled into a scratch file of the large-value folder.
inline ITEM LargeValue(const std::string& content, std::string* path_out = nullptr) {
  const std::string path = CFileManager().GetLargeValueFilePath("");
  std::ofstream(path, std::ios::binary) << content;
  ITEM item;
  item.SetText(path);
  item.large_object = 1;
  if (path_out) *path_out = path;
  return item;
}

}  // namespace vx::testing

namespace vx::testing {

using ColumnValues = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

// Stores one system row in memory: named columns get their bytes, the
// others the "<NULL>" marker, as the decoder leaves them.
inline void AddSystemRow(TableStore& store, const ColumnValues& values) {
  std::vector<ITEM> row;
  for (const std::string& column : store.Columns().names) {
    ITEM item = MakeMarker(kNullMarker, 0);
    for (const auto& [name, bytes] : values)
      if (name == column) item = Raw(bytes);
    row.push_back(std::move(item));
  }
  store.StoreRow(std::move(row), 0, "");
}

inline std::vector<std::uint8_t> U16Bytes(std::string_view text) {
  const std::string wide = Utf8ToUtf16Bytes(text);
  return std::vector<std::uint8_t>(wide.begin(), wide.end());
}
inline std::vector<std::uint8_t> AnsiBytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}
template <typename T>
std::vector<std::uint8_t> LEBytes(T value) {
  std::vector<std::uint8_t> bytes(sizeof(T));
  WriteLE<T>(bytes.data(), value);
  return bytes;
}

}  // namespace vx::testing
