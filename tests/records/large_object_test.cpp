// Following large-value pointers through synthetic LOB pages: data records,
// roots and nodes in order, dead ends, loops and over-deep chains.
#include "records/large_object.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "fixtures/page_builder.h"
#include "support/random_access_file.h"
#include "support/scratch_folder.h"
#include "support/scratch_values.h"
#include "tests_temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::LE;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// LOB record: status, length, blob id, type, then the type's fields.
Bytes LobRecord(std::uint16_t type, const Bytes& body) {
  Bytes r = {0x08, 0x00};
  Append(r, LE<std::uint16_t>(static_cast<std::uint16_t>(14 + body.size())));
  Append(r, Bytes(8, 0x11));
  Append(r, LE<std::uint16_t>(type));
  Append(r, body);
  return r;
}

Bytes DataRecord(const Bytes& data) { return LobRecord(3, data); }

Bytes SmallRoot(const Bytes& data) {
  Bytes body = LE<std::uint16_t>(static_cast<std::uint16_t>(data.size()));
  Append(body, Bytes(4, 0));
  Append(body, data);
  return LobRecord(0, body);
}

struct Ref {
  std::uint32_t page;
  std::uint16_t slot;
  std::uint16_t file = 1;
};

Bytes Block(Ref r) {
  Bytes b(8, 0);
  Append(b, LE<std::uint32_t>(r.page));
  Append(b, LE<std::uint16_t>(r.file));
  Append(b, LE<std::uint16_t>(r.slot));
  return b;
}

Bytes Entry(Ref r, std::uint32_t size = 0) {
  Bytes e = LE<std::uint32_t>(size);
  Append(e, LE<std::uint32_t>(r.page));
  Append(e, LE<std::uint16_t>(r.file));
  Append(e, LE<std::uint16_t>(r.slot));
  return e;
}

Bytes InternalNode(const std::vector<Ref>& children) {
  Bytes body = LE<std::uint16_t>(static_cast<std::uint16_t>(children.size()));  // max links
  Append(body, LE<std::uint16_t>(static_cast<std::uint16_t>(children.size())));
  Append(body, LE<std::uint16_t>(0));
  for (const Ref& c : children) Append(body, Block(c));
  return LobRecord(2, body);
}

Bytes LargeRoot(const std::vector<Ref>& children) {
  Bytes body = LE<std::uint16_t>(static_cast<std::uint16_t>(children.size()));
  Append(body, LE<std::uint16_t>(static_cast<std::uint16_t>(children.size())));
  Append(body, Bytes(6, 0));
  for (const Ref& c : children) Append(body, Entry(c));
  return LobRecord(5, body);
}

// The in-row root of a max value: type 4, level, header, then entries.
Bytes InRowRoot(const std::vector<Ref>& entries) {
  Bytes r = {0x04, 0x00};
  Append(r, Bytes(10, 0));
  for (const Ref& e : entries) Append(r, Entry(e));
  return r;
}

class LargeObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTempDir("lob");
    ScratchFolder::Set(ScratchFolder::BaseFor(dir_.string()));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Page `id` of file 1 with the records in slot order.
  void AddPage(std::uint32_t id, const std::vector<Bytes>& records, std::uint8_t type = 3) {
    fixtures::PageHeaderSpec h;
    h.type = type;
    h.page_id = id;
    fixtures::PageBuilder b(h);
    for (const Bytes& r : records) b.AddRow(r);
    pages_[id] = b.Build();
  }

  CLargeObjectReader Reader() {
    return CLargeObjectReader([this](std::uint16_t file, std::uint32_t page, std::span<std::uint8_t> out) {
      ++reads_;
      auto it = pages_.find(page);
      if (file != 1 || it == pages_.end()) return false;
      std::copy(it->second.begin(), it->second.end(), out.begin());
      return true;
    });
  }

  static std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  std::map<std::uint32_t, fixtures::Page> pages_;
  int reads_ = 0;
};

TEST_F(LargeObjectTest, PiecesAreGatheredInChildOrder) {
  AddPage(20, {DataRecord(Text("alpha-")), DataRecord(Text("beta-")), DataRecord(Text("gamma"))});
  AddPage(21, {LargeRoot({{20, 0}, {20, 1}, {20, 2}}), InternalNode({{20, 2}, {21, 2}}),
               InternalNode({{20, 0}, {20, 1}}), SmallRoot(Text("small"))});
  auto reader = Reader();

  // A text pointer to one data record: exactly that record's data.
  EXPECT_EQ(Content(reader.AssembleTextPointer(Block({20, 1}))), "beta-");
  // A large root with three data children: the pieces in child order.
  EXPECT_EQ(Content(reader.AssembleTextPointer(Block({21, 0}))), "alpha-beta-gamma");
  // A node whose child is a node: every leaf in order.
  EXPECT_EQ(Content(reader.AssembleTextPointer(Block({21, 1}))), "gammaalpha-beta-");
  EXPECT_EQ(Content(reader.AssembleTextPointer(Block({21, 3}))), "small");
  // An in-row root with 12-byte entries, as max and row-overflow values keep.
  const Bytes root = InRowRoot({{20, 2}, {21, 3}});
  EXPECT_TRUE(CLargeObjectReader::IsInRowRoot(root));
  EXPECT_FALSE(CLargeObjectReader::IsInRowRoot(Block({20, 2})));
  EXPECT_EQ(Content(reader.Assemble(root)), "gammasmall");
  EXPECT_EQ(Content(reader.Assemble(Block({20, 0}))), "alpha-");

  // One piece: a data record comes back as bytes, a node as a file.
  const LargePiece data = reader.ReadLargeValue(Block({20, 2}));
  EXPECT_FALSE(data.IsPath());
  EXPECT_EQ(std::string(data.data.begin(), data.data.end()), "gamma");
  const LargePiece node = reader.ReadLargeValue(Block({21, 0}));
  ASSERT_TRUE(node.IsPath());
  EXPECT_EQ(Content(node.path), "alpha-beta-gamma");
}

TEST_F(LargeObjectTest, DeadEndsContributeNothing) {
  AddPage(30, {DataRecord(Text("kept"))});
  AddPage(31, {DataRecord(Text("data page"))}, 1);  // not a LOB page
  {
    fixtures::PageHeaderSpec h;
    h.type = 3;
    h.page_id = 32;
    fixtures::PageBuilder b(h);
    b.AddSlot(0);  // deleted slot
    b.AddRow(LobRecord(9, Text("unknown type")));
    pages_[32] = b.Build();
  }
  AddPage(33, {InternalNode({{31, 0}, {32, 0}, {32, 1}, {99, 0}, {30, 7}, {30, 0}})});
  auto reader = Reader();

  struct Case {
    const char* what;
    Bytes in_row;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"slot offset 0", Block({32, 0}), ""},
      {"page of another type", Block({31, 0}), ""},
      {"unknown record type", Block({32, 1}), ""},
      {"page not in the data", Block({99, 0}), ""},
      {"slot past the slot array", Block({30, 5000}), ""},
      {"short pointer", Bytes(10, 0), ""},
      {"node mixing dead ends and data", Block({33, 0}), "kept"},
  };
  for (const Case& c : cases) {
    const std::string path = reader.AssembleTextPointer(c.in_row);
    ASSERT_FALSE(path.empty()) << c.what;  // always a file, possibly empty
    EXPECT_EQ(Content(path), c.expected) << c.what;
    EXPECT_TRUE(reader.ReadLargeValue(c.in_row).IsEmpty() || c.expected == "kept") << c.what;
  }
}

TEST_F(LargeObjectTest, LoopsAndOverDeepChainsEnd) {
  // A node that lists itself and a data record: the data once, no hang.
  AddPage(40, {InternalNode({{40, 0}, {40, 1}, {40, 0}}), DataRecord(Text("once"))});
  // Two nodes pointing at each other.
  AddPage(41, {InternalNode({{42, 0}})});
  AddPage(42, {InternalNode({{41, 0}, {40, 1}})});
  // A chain of nodes far deeper than any stored value can be.
  constexpr std::uint32_t kChain = 200;
  for (std::uint32_t k = 0; k < kChain; ++k) AddPage(100 + k, {InternalNode({{100 + k + 1, 0}})});
  AddPage(100 + kChain, {DataRecord(Text("bottom"))});
  auto reader = Reader();

  EXPECT_EQ(Content(reader.AssembleTextPointer(Block({40, 0}))), "once");
  EXPECT_EQ(Content(reader.AssembleTextPointer(Block({41, 0}))), "once");
  reads_ = 0;
  EXPECT_EQ(Content(reader.AssembleTextPointer(Block({100, 0}))), "");
  EXPECT_LE(reads_, CLargeObjectReader::kMaxDepth + 1);
  // Within the limit the bottom is reached.
  EXPECT_EQ(Content(reader.AssembleTextPointer(Block({100 + kChain - 5, 0}))), "bottom");
}

TEST_F(LargeObjectTest, AScratchFileThatCannotBeCreatedGivesNoPath) {
  AddPage(50, {DataRecord(Text("x"))});
  // The scratch folder would have to live below a plain file.
  std::ofstream(dir_ / "plain") << "x";
  ScratchFolder::Set(ScratchFolder::BaseFor((dir_ / "plain").string()));
  auto reader = Reader();
  EXPECT_EQ(reader.AssembleTextPointer(Block({50, 0})), "");
  EXPECT_EQ(reader.AssembleRootEntries(InRowRoot({{50, 0}})), "");
}

TEST_F(LargeObjectTest, ValuesKeptInMemoryReadLikeTheirFiles) {
  AddPage(60, {DataRecord(Text("first-")), DataRecord(Text("second"))});
  AddPage(61, {LargeRoot({{60, 0}, {60, 1}})});
  auto reader = Reader();
  reader.KeepInMemory(true);
  const std::string path = reader.AssembleTextPointer(Block({61, 0}));
  ASSERT_FALSE(path.empty());
  EXPECT_FALSE(reader.MadeFile());
  // The path is where the file would be, yet nothing reached the disk.
  EXPECT_EQ(fs::path(path).parent_path().string() + "/", ScratchFolder::Get() + "ZOLVEKSQL/");
  EXPECT_FALSE(fs::exists(path));
  RandomAccessFile file;
  ASSERT_TRUE(file.Open(path));
  std::string text(file.Size(), '\0');
  EXPECT_EQ(file.ReadAt(0, text.data(), text.size()), text.size());
  EXPECT_EQ(text, "first-second");
  ScratchValues::ReleaseAll();
  EXPECT_FALSE(RandomAccessFile().Open(path));

  // Told otherwise, the reader writes files as always.
  reader.KeepInMemory(false);
  const std::string on_disk = reader.AssembleTextPointer(Block({60, 1}));
  EXPECT_TRUE(reader.MadeFile());
  EXPECT_EQ(Content(on_disk), "second");
}

}  // namespace
}  // namespace vx
