#include "synthetic_database.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "fixtures/example_backup.h"
#include "fixtures/mtf_builder.h"
#include "fixtures/page_builder.h"

namespace vx::bench {

namespace {

using fixtures::Bytes;
using fixtures::Page;
using fixtures::PageBuilder;
using fixtures::PageHeaderSpec;
using fixtures::RowSpec;

constexpr std::size_t kPageSize = 8192;
constexpr std::uint32_t kPagesPerPfs = 8088;
constexpr std::uint16_t kUserIndexId = 256;  // allocation units of user objects
// Room the rows of a page may take (what the server leaves for them).
constexpr std::size_t kRowSpace = 8060;

bool IsPfsPageId(std::uint32_t id) { return id == 1 || (id != 0 && id % kPagesPerPfs == 0); }

std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// ----------------------------------------------------------------- pages

// Hands out page ids in order (the PFS ids are kept for PFS pages) and
// writes pages in the same order, adding the PFS pages as their ids come.
class PageWriter {
 public:
  PageWriter(const PageSink& sink, int family) : sink_(sink), family_(family) {}

  std::uint32_t Allocate() {
    const std::uint32_t id = PeekAllocate();
    next_alloc_ = id + 1;
    return id;
  }
  std::uint32_t PeekAllocate() const {
    std::uint32_t id = next_alloc_;
    while (IsPfsPageId(id)) ++id;
    return id;
  }
  void StartAllocatingAt(std::uint32_t id) { next_alloc_ = id; }

  // `page` must carry the next id in page order (PFS ids aside).
  void Write(Page page, std::uint32_t id, bool torn) {
    while (next_write_ < id) {
      if (!IsPfsPageId(next_write_)) throw std::logic_error("pages written out of order");
      Emit(PfsPage(next_write_));
    }
    if (id != next_write_) throw std::logic_error("page written twice");
    if (torn && family_ == 0) fixtures::TearPage(page);
    Emit(page);
  }
  // Pads with zero pages up to a whole extent (unused pages of an extent).
  void FinishExtent() {
    while (next_write_ % 8 != 0) {
      if (IsPfsPageId(next_write_))
        Emit(PfsPage(next_write_));
      else
        Emit(fixtures::ZeroPage());
    }
    next_alloc_ = std::max(next_alloc_, next_write_);
  }
  std::uint64_t PagesWritten() const { return next_write_; }

  static Page PfsPage(std::uint32_t id) {
    Page p = fixtures::HeaderPage(11, 1, id, 99);
    // Every page of the interval counts as allocated.
    std::memset(p.data() + 100, 0x40, kPagesPerPfs);
    return p;
  }

 private:
  void Emit(const Page& page) {
    if (!sink_(page.data())) throw std::runtime_error("the page could not be written");
    ++next_write_;
  }

  const PageSink& sink_;
  int family_;
  std::uint32_t next_alloc_ = 16;
  std::uint32_t next_write_ = 0;
};

// ----------------------------------------------------------------- columns

enum class Kind { Int, BigInt, NVarChar, VarChar, DateTime, DateTime2, Decimal, Money, Float, Bit, Guid, VarBinary,
                  Text, Image };

struct TypeInfo {
  std::uint8_t xtype;
  std::uint16_t length;
  std::uint8_t prec;
  std::uint8_t scale;
  bool fixed;
};

TypeInfo InfoOf(Kind kind, std::uint16_t declared) {
  switch (kind) {
    case Kind::Int: return {56, 4, 10, 0, true};
    case Kind::BigInt: return {127, 8, 19, 0, true};
    case Kind::NVarChar: return {231, static_cast<std::uint16_t>(2 * declared), 0, 0, false};
    case Kind::VarChar: return {167, declared, 0, 0, false};
    case Kind::DateTime: return {61, 8, 23, 3, true};
    case Kind::DateTime2: return {42, 8, 27, 7, true};
    case Kind::Decimal: return {106, 9, 18, 4, true};
    case Kind::Money: return {60, 8, 19, 4, true};
    case Kind::Float: return {62, 8, 53, 0, true};
    case Kind::Bit: return {104, 1, 1, 0, true};
    case Kind::Guid: return {36, 16, 0, 0, true};
    case Kind::VarBinary: return {165, declared, 0, 0, false};
    case Kind::Text: return {35, 16, 0, 0, false};
    case Kind::Image: return {34, 16, 0, 0, false};
  }
  return {56, 4, 10, 0, true};
}

struct Column {
  std::string name;
  Kind kind;
  std::uint16_t declared = 0;  // characters or bytes of the variable types
  bool nullable = false;
  // Derived by Layout():
  TypeInfo type{};
  std::int16_t leaf_offset = 0;  // > 0 fixed, < 0 -(variable ordinal)
  std::uint8_t bit_position = 0;
  std::uint16_t colid = 0;
};

struct Table {
  std::string schema;
  std::uint32_t schema_id = 1;
  std::string name;
  std::uint32_t object_id = 0;
  std::uint64_t rowset_id = 0;
  std::uint32_t in_row_unit = 0;  // object-id part of the in-row allocation unit
  std::uint32_t lob_unit = 0;     // and of the LOB unit (0: none)
  std::vector<Column> columns;
  std::uint16_t fixed_end = 4;
  std::uint16_t variable_count = 0;
  std::uint64_t rows = 0;
  std::uint32_t first_page = 0;
  std::uint64_t data_pages = 0;
  std::uint64_t lob_pages = 0;
};

void Layout(Table& t, int family) {
  std::uint16_t offset = 4;
  std::int16_t variable = 0;
  std::uint16_t bit_byte = 0;
  std::uint8_t bits_used = 8;
  std::uint16_t colid = 0;
  for (Column& c : t.columns) {
    if (family == 0 && c.kind == Kind::DateTime2) c.kind = Kind::DateTime;
    c.type = InfoOf(c.kind, c.declared);
    c.colid = ++colid;
    if (c.kind == Kind::Bit) {
      if (bits_used == 8) {
        bit_byte = offset++;
        bits_used = 0;
      }
      c.leaf_offset = static_cast<std::int16_t>(bit_byte);
      c.bit_position = bits_used++;
    } else if (c.type.fixed) {
      c.leaf_offset = static_cast<std::int16_t>(offset);
      offset = static_cast<std::uint16_t>(offset + c.type.length);
    } else {
      c.leaf_offset = static_cast<std::int16_t>(-(++variable));
    }
  }
  t.fixed_end = offset;
  t.variable_count = static_cast<std::uint16_t>(variable);
}

// ----------------------------------------------------------------- values

constexpr std::array<std::string_view, 16> kWords = {
    "amber", "basalt", "cedar", "delta", "ember", "fjord", "granite", "harbor",
    "indigo", "juniper", "kestrel", "lagoon", "meadow", "nickel", "orchid", "pewter"};

void AppendNumber(std::string& s, std::uint64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, end);
}

std::string Words(std::uint64_t seed, std::size_t max_chars) {
  std::string s;
  std::uint64_t x = seed;
  while (s.size() < max_chars) {
    x = Mix(x);
    if (!s.empty()) s += ' ';
    s += kWords[x & 15];
    if ((x >> 8) % 3 == 0) AppendNumber(s, (x >> 16) % 10000);
    if ((x >> 40) % 5 == 0) break;
  }
  if (s.size() > max_chars) s.resize(max_chars);
  return s;
}

Bytes Latin(std::string_view s) { return Bytes(s.begin(), s.end()); }

template <typename T>
void PutLE(Bytes& b, std::size_t at, T v) {
  WriteLE<T>(b.data() + at, v);
}

// The fixed bytes of one value of a fixed-length column.
Bytes FixedValue(const Column& c, std::uint64_t row, std::uint64_t h) {
  Bytes b(c.type.length, 0);
  switch (c.kind) {
    case Kind::Int: PutLE<std::int32_t>(b, 0, static_cast<std::int32_t>(row + 1)); break;
    case Kind::BigInt: PutLE<std::int64_t>(b, 0, static_cast<std::int64_t>(h >> 20) - (std::int64_t{1} << 42)); break;
    case Kind::DateTime:
      PutLE<std::uint32_t>(b, 0, static_cast<std::uint32_t>(h % 25920000));          // 1/300 s of the day
      PutLE<std::int32_t>(b, 4, static_cast<std::int32_t>(36000 + (h >> 32) % 9000));  // days after 1900
      break;
    case Kind::DateTime2: {
      const std::uint64_t ticks = h % 864000000000ull;
      for (int i = 0; i < 5; ++i) b[i] = static_cast<std::uint8_t>(ticks >> (8 * i));
      const std::uint32_t day = 730000 + static_cast<std::uint32_t>((h >> 40) % 9000);
      for (int i = 0; i < 3; ++i) b[5 + i] = static_cast<std::uint8_t>(day >> (8 * i));
      break;
    }
    case Kind::Decimal:
      b[0] = (h & 1) ? 1 : 0;
      PutLE<std::uint64_t>(b, 1, (h >> 8) % 100000000000000ull);
      break;
    case Kind::Money: {
      const std::int64_t v = static_cast<std::int64_t>((h >> 4) % 10000000000ull) - 5000000000;
      // One little-endian 64-bit count of 1/10000 units, as the pages keep it.
      PutLE<std::int64_t>(b, 0, v);
      break;
    }
    case Kind::Float: {
      const double d = static_cast<double>(static_cast<std::int64_t>(h % 2000000) - 1000000) / 64.0;
      std::uint64_t bits;
      std::memcpy(&bits, &d, 8);
      PutLE<std::uint64_t>(b, 0, bits);
      break;
    }
    case Kind::Guid:
      PutLE<std::uint64_t>(b, 0, Mix(h));
      PutLE<std::uint64_t>(b, 8, Mix(h + 1));
      break;
    default: break;
  }
  return b;
}

// Bytes of a variable-length in-row value.
Bytes VariableValue(const Column& c, std::uint64_t h) {
  switch (c.kind) {
    case Kind::NVarChar: return fixtures::Utf16(Words(h, c.declared));
    case Kind::VarChar: return Latin(Words(h, c.declared));
    case Kind::VarBinary: {
      Bytes b(1 + h % c.declared);
      std::uint64_t x = h;
      for (std::size_t i = 0; i < b.size(); ++i) {
        if (i % 8 == 0) x = Mix(x);
        b[i] = static_cast<std::uint8_t>(x >> (8 * (i % 8)));
      }
      return b;
    }
    default: return {};
  }
}

// ----------------------------------------------------------------- LOB pages

// LOB records of one group of pages (the data page they hang off and the
// LOB pages that follow it).
class LobPages {
 public:
  LobPages(PageWriter& writer, std::uint32_t unit) : writer_(writer), unit_(unit) {}

  struct Place {
    std::uint32_t page;
    std::uint16_t slot;
  };

  Place Add(const Bytes& record) {
    if (!current_ || current_->FreeOffset() + record.size() + 2 * (slots_ + 1) > kPageSize - 2) Open();
    const std::uint16_t slot = static_cast<std::uint16_t>(slots_++);
    current_->AddRow(record);
    return {current_id_, slot};
  }
  // The finished pages in id order.
  std::vector<std::pair<std::uint32_t, Page>> Take() {
    Close();
    return std::move(done_);
  }

 private:
  void Open() {
    Close();
    current_id_ = writer_.Allocate();
    PageHeaderSpec h;
    h.type = 3;
    h.index_id = kUserIndexId;
    h.object_id = unit_;
    h.page_id = current_id_;
    current_.emplace(h);
    slots_ = 0;
  }
  void Close() {
    if (current_) done_.emplace_back(current_id_, current_->Build());
    current_.reset();
  }

  PageWriter& writer_;
  std::uint32_t unit_;
  std::optional<PageBuilder> current_;
  std::uint32_t current_id_ = 0;
  std::size_t slots_ = 0;
  std::vector<std::pair<std::uint32_t, Page>> done_;
};

Bytes LobHeader(std::uint16_t type, std::uint64_t blob_id, std::size_t length) {
  Bytes r(length, 0);
  r[0] = 0x08;
  PutLE<std::uint16_t>(r, 2, static_cast<std::uint16_t>(length));
  PutLE<std::uint64_t>(r, 4, blob_id);
  PutLE<std::uint16_t>(r, 12, type);
  return r;
}

Bytes TextPointer(std::uint64_t blob_id, LobPages::Place p) {
  Bytes b(16, 0);
  PutLE<std::uint64_t>(b, 0, blob_id);
  PutLE<std::uint32_t>(b, 8, p.page);
  PutLE<std::uint16_t>(b, 12, 1);
  PutLE<std::uint16_t>(b, 14, p.slot);
  return b;
}

// Stores a value on LOB pages: one small root, or a large root over data
// records of at most 7000 bytes. Returns the in-row text pointer.
Bytes StoreLob(LobPages& lob, const Bytes& value, std::uint64_t blob_id) {
  constexpr std::size_t kSmallLimit = 4000, kPiece = 7000;
  if (value.size() <= kSmallLimit) {
    Bytes r = LobHeader(0, blob_id, 20 + value.size());
    PutLE<std::uint16_t>(r, 14, static_cast<std::uint16_t>(value.size()));
    std::copy(value.begin(), value.end(), r.begin() + 20);
    return TextPointer(blob_id, lob.Add(r));
  }
  std::vector<std::pair<std::uint32_t, LobPages::Place>> children;  // cumulative size, place
  for (std::size_t at = 0; at < value.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, value.size() - at);
    Bytes r = LobHeader(3, blob_id + 1 + at / kPiece, 14 + n);
    std::copy(value.begin() + static_cast<std::ptrdiff_t>(at), value.begin() + static_cast<std::ptrdiff_t>(at + n),
              r.begin() + 14);
    children.emplace_back(static_cast<std::uint32_t>(at + n), lob.Add(r));
  }
  Bytes root = LobHeader(5, blob_id, 24 + 12 * children.size());
  PutLE<std::uint16_t>(root, 14, 5);
  PutLE<std::uint16_t>(root, 16, static_cast<std::uint16_t>(children.size()));
  for (std::size_t k = 0; k < children.size(); ++k) {
    const std::size_t at = 24 + 12 * k;
    PutLE<std::uint32_t>(root, at, children[k].first);
    PutLE<std::uint32_t>(root, at + 4, children[k].second.page);
    PutLE<std::uint16_t>(root, at + 8, 1);
    PutLE<std::uint16_t>(root, at + 10, children[k].second.slot);
  }
  return TextPointer(blob_id, lob.Add(root));
}

// ----------------------------------------------------------------- user rows

Bytes EncodeUserRow(const Table& t, std::uint64_t row, LobPages* lob, std::uint64_t& blob_id) {
  RowSpec spec;
  spec.fixed.assign(t.fixed_end - 4u, 0);
  spec.column_count = static_cast<std::int16_t>(t.columns.size());
  spec.null_bits.assign(t.columns.size(), false);
  spec.variable_part = t.variable_count > 0;
  const std::uint64_t base = Mix(row ^ (static_cast<std::uint64_t>(t.object_id) << 40));
  for (const Column& c : t.columns) {
    const std::uint64_t h = Mix(base + c.colid);
    const bool null = c.nullable && h % 11 == 0;
    if (null) spec.null_bits[c.colid - 1u] = true;
    if (c.kind == Kind::Bit) {
      if (!null && (h >> 12) & 1) spec.fixed[c.leaf_offset - 4u] |= static_cast<std::uint8_t>(1u << c.bit_position);
    } else if (c.type.fixed) {
      if (!null) spec.PutBytes(static_cast<std::size_t>(c.leaf_offset), FixedValue(c, row, h));
    } else if (c.kind == Kind::Text || c.kind == Kind::Image) {
      if (null || !lob) {
        spec.AddVar({});
        continue;
      }
      Bytes value;
      if (c.kind == Kind::Text) {
        value = Latin(Words(h, 200 + h % 2800));
      } else {
        // Large pictures on some rows; small ones elsewhere.
        value.resize((h >> 8) % 8 == 0 ? 12000 + (h >> 16) % 12000 : 300 + (h >> 16) % 600);
        std::uint64_t x = h;
        for (std::size_t i = 0; i < value.size(); ++i) {
          if (i % 8 == 0) x = Mix(x);
          value[i] = static_cast<std::uint8_t>(x >> (8 * (i % 8)));
        }
      }
      blob_id += 16;
      spec.AddVar(StoreLob(*lob, value, blob_id), true);
    } else {
      spec.AddVar(null ? Bytes{} : VariableValue(c, h));
    }
  }
  return fixtures::EncodeRow(spec);
}

// Writes `page_budget` pages (data pages and their LOB pages) of rows.
void WriteUserTable(PageWriter& writer, Table& t, std::uint64_t page_budget, std::uint64_t max_rows) {
  const bool has_lob = t.lob_unit != 0;
  std::uint64_t blob_id = static_cast<std::uint64_t>(t.object_id) << 24;
  std::uint32_t prev = 0;
  std::uint64_t used = 0;
  bool last = false;
  std::optional<Bytes> pending;  // the row that did not fit on the last page
  while (!last) {
    const std::uint32_t id = writer.Allocate();
    if (t.first_page == 0) t.first_page = id;
    PageHeaderSpec h;
    h.type = 1;
    h.index_id = kUserIndexId;
    h.object_id = t.in_row_unit;
    h.page_id = id;
    h.prev_page = prev;
    h.prev_file = prev ? 1 : 0;
    PageBuilder page(h);
    LobPages lob(writer, t.lob_unit);
    std::size_t bytes = 0, slots = 0;
    while (t.rows < max_rows) {
      if (!pending) pending = EncodeUserRow(t, t.rows, has_lob ? &lob : nullptr, blob_id);
      if (bytes + pending->size() + 2 * (slots + 1) > kRowSpace) break;
      page.AddRow(*pending);
      bytes += pending->size();
      pending.reset();
      ++slots;
      ++t.rows;
      // A LOB-heavy page closes early so groups stay small.
      if (has_lob && slots >= 40) break;
    }
    auto lob_pages = lob.Take();
    used += 1 + lob_pages.size();
    t.lob_pages += lob_pages.size();
    ++t.data_pages;
    last = used >= page_budget || t.rows >= max_rows;
    if (!last) {
      h.next_page = writer.PeekAllocate();
      h.next_file = 1;
    }
    // The header is rebuilt with the link now known.
    Page built = page.Build();
    WriteLE<std::uint32_t>(built.data() + 16, h.next_page);
    WriteLE<std::uint16_t>(built.data() + 20, h.next_file);
    writer.Write(std::move(built), id, true);
    for (auto& [lob_id, lob_page] : lob_pages) writer.Write(std::move(lob_page), lob_id, true);
    prev = id;
  }
  // A row encoded for a page that never came stored its LOB records on
  // pages that were written: harmless orphans, as in real files.
}

// ----------------------------------------------------------------- system rows

// One system row built at the layout's leaf offsets; variable columns are
// added in ordinal order.
class SysRow {
 public:
  SysRow(std::size_t columns, std::uint16_t fixed_end) {
    spec_.fixed.assign(fixed_end - 4u, 0);
    spec_.column_count = static_cast<std::int16_t>(columns);
    spec_.null_bits.assign(columns, false);
  }
  template <typename T>
  SysRow& Put(std::size_t offset, T v) {
    spec_.Put<T>(offset, v);
    return *this;
  }
  SysRow& PutBytes(std::size_t offset, const Bytes& b) {
    spec_.PutBytes(offset, b);
    return *this;
  }
  SysRow& Var(Bytes b) {
    spec_.AddVar(std::move(b));
    return *this;
  }
  SysRow& Null(std::size_t ordinal) {
    spec_.SetNull(ordinal);
    return *this;
  }
  Bytes Encode() const { return fixtures::EncodeRow(spec_); }

 private:
  RowSpec spec_;
};

Bytes Char2(std::string_view s) {
  Bytes b(2, ' ');
  for (std::size_t i = 0; i < s.size() && i < 2; ++i) b[i] = static_cast<std::uint8_t>(s[i]);
  return b;
}

Bytes PagePointer(std::uint32_t page) {
  Bytes b(6, 0);
  PutLE<std::uint32_t>(b, 0, page);
  PutLE<std::uint16_t>(b, 4, page ? 1 : 0);
  return b;
}

constexpr std::uint64_t kCreated = 0x0000A8C000A5D9E0ull;  // a datetime in 2018

struct SystemTable {
  std::uint32_t object_id;
  std::uint16_t index_id;
  std::vector<Bytes> rows;
};

void WriteSystemTable(PageWriter& writer, const SystemTable& s) {
  std::size_t k = 0;
  std::uint32_t prev = 0;
  std::uint32_t id = writer.Allocate();
  while (true) {
    PageHeaderSpec h;
    h.type = 1;
    h.index_id = s.index_id;
    h.object_id = s.object_id;
    h.page_id = id;
    h.prev_page = prev;
    h.prev_file = prev ? 1 : 0;
    PageBuilder page(h);
    std::size_t bytes = 0, slots = 0;
    while (k < s.rows.size() && bytes + s.rows[k].size() + 2 * (slots + 1) <= kRowSpace) {
      page.AddRow(s.rows[k]);
      bytes += s.rows[k].size();
      ++slots;
      ++k;
    }
    if (slots == 0 && k < s.rows.size()) throw std::logic_error("system row too long");
    Page built = page.Build();
    const bool more = k < s.rows.size();
    const std::uint32_t next = more ? writer.Allocate() : 0;
    WriteLE<std::uint32_t>(built.data() + 16, next);
    WriteLE<std::uint16_t>(built.data() + 20, more ? 1 : 0);
    writer.Write(std::move(built), id, true);
    if (!more) break;
    prev = id;
    id = next;
  }
}

struct ScalarType {
  std::uint8_t xtype;
  const char* name;
  std::uint16_t length;
  std::uint8_t prec;
  std::uint8_t scale;
};

constexpr ScalarType kBuiltinTypes[] = {
    {34, "image", 16, 0, 0},        {35, "text", 16, 0, 0},          {36, "uniqueidentifier", 16, 0, 0},
    {40, "date", 3, 10, 0},         {41, "time", 5, 16, 7},          {42, "datetime2", 8, 27, 7},
    {48, "tinyint", 1, 3, 0},       {52, "smallint", 2, 5, 0},       {56, "int", 4, 10, 0},
    {58, "smalldatetime", 4, 16, 0}, {59, "real", 4, 24, 0},          {60, "money", 8, 19, 4},
    {61, "datetime", 8, 23, 3},     {62, "float", 8, 53, 0},         {98, "sql_variant", 8016, 0, 0},
    {99, "ntext", 16, 0, 0},        {104, "bit", 1, 1, 0},           {106, "decimal", 17, 38, 38},
    {108, "numeric", 17, 38, 38},   {122, "smallmoney", 4, 10, 4},   {127, "bigint", 8, 19, 0},
    {165, "varbinary", 8000, 0, 0}, {167, "varchar", 8000, 0, 0},    {173, "binary", 8000, 0, 0},
    {175, "char", 8000, 0, 0},      {189, "timestamp", 8, 0, 0},     {231, "nvarchar", 8000, 0, 0},
    {239, "nchar", 8000, 0, 0},     {241, "xml", 65535, 0, 0},
};

struct Object {
  std::string name;
  std::uint32_t id;
  std::string type;
  std::uint32_t schema_id;
  std::uint32_t parent;
};

// ----------------------------------------------------------------- catalogue

class Catalogue {
 public:
  explicit Catalogue(int family) : family_(family) {}

  std::vector<SystemTable> Build(const std::vector<Table>& tables, const std::vector<Object>& objects) const {
    return family_ == 0 ? Build2000(tables, objects) : Build2005(tables, objects);
  }

 private:
  std::vector<SystemTable> Build2005(const std::vector<Table>& tables, const std::vector<Object>& objects) const {
    SystemTable schobjs{34, 1, {}}, colpars{41, 1, {}}, rowsets{5, 0, {}}, units{7, 0, {}}, rscols{3, 0, {}},
        rowsetcolumns{4, 0, {}}, hobtcolumns{13, 0, {}}, scalar{50, 1, {}}, classes{64, 1, {}};

    for (const auto& [id, name] : {std::pair<std::uint32_t, const char*>{1, "dbo"}, {5, "sales"}}) {
      classes.rows.push_back(SysRow(8, 35)
                                 .Put<std::uint8_t>(4, 50)
                                 .Put<std::uint32_t>(5, id)
                                 .Put<std::uint32_t>(9, 0)
                                 .PutBytes(13, Char2("SC"))
                                 .Put<std::uint32_t>(15, 1)
                                 .Put<std::uint64_t>(19, kCreated)
                                 .Put<std::uint64_t>(27, kCreated)
                                 .Var(fixtures::Utf16(name))
                                 .Encode());
    }
    auto type_row = [&](std::uint32_t id, std::uint32_t schema, const char* name, std::uint8_t xtype,
                        std::uint16_t length, std::uint8_t prec, std::uint8_t scale) {
      scalar.rows.push_back(SysRow(13, 49)
                                .Put<std::uint32_t>(4, id)
                                .Put<std::uint32_t>(8, schema)
                                .Put<std::uint8_t>(12, xtype)
                                .Put<std::uint16_t>(13, length)
                                .Put<std::uint8_t>(15, prec)
                                .Put<std::uint8_t>(16, scale)
                                .Put<std::uint64_t>(25, kCreated)
                                .Put<std::uint64_t>(33, kCreated)
                                .Var(fixtures::Utf16(name))
                                .Encode());
    };
    for (const ScalarType& t : kBuiltinTypes) type_row(t.xtype, 4, t.name, t.xtype, t.length, t.prec, t.scale);
    type_row(257, 1, "PhoneNumber", 167, 24, 0, 0);
    type_row(258, 1, "Amount", 106, 9, 18, 4);
    type_row(259, 5, "RegionCode", 175, 4, 0, 0);

    for (const Object& o : objects) {
      schobjs.rows.push_back(SysRow(11, 44)
                                 .Put<std::uint32_t>(4, o.id)
                                 .Put<std::uint32_t>(8, o.schema_id)
                                 .Put<std::uint8_t>(12, 0)
                                 .Put<std::uint32_t>(13, 0)
                                 .PutBytes(17, Char2(o.type))
                                 .Put<std::uint32_t>(19, o.parent)
                                 .Put<std::uint8_t>(23, 1)
                                 .Put<std::uint32_t>(24, 0)
                                 .Put<std::uint64_t>(28, kCreated)
                                 .Put<std::uint64_t>(36, kCreated)
                                 .Var(fixtures::Utf16(o.name))
                                 .Encode());
    }
    for (const Table& t : tables) {
      for (const Column& c : t.columns) {
        colpars.rows.push_back(SysRow(16, 45)
                                   .Put<std::uint32_t>(4, t.object_id)
                                   .Put<std::uint16_t>(8, 0)
                                   .Put<std::uint32_t>(10, c.colid)
                                   .Put<std::uint8_t>(14, c.type.xtype)
                                   .Put<std::uint32_t>(15, c.type.xtype)
                                   .Put<std::uint16_t>(19, c.type.length)
                                   .Put<std::uint8_t>(21, c.type.prec)
                                   .Put<std::uint8_t>(22, c.type.scale)
                                   .Put<std::uint32_t>(23, c.type.fixed ? 0 : 872468488)
                                   .Put<std::uint32_t>(27, c.nullable ? 0 : 1)  // bit 0x1: NOT NULL
                                   .Put<std::uint16_t>(31, c.type.length)
                                   .Var(fixtures::Utf16(c.name))
                                   .Null(16)
                                   .Encode());
      }
      rowsets.rows.push_back(SysRow(8, 39)
                                 .Put<std::uint64_t>(4, t.rowset_id)
                                 .Put<std::uint8_t>(12, 1)
                                 .Put<std::uint32_t>(13, t.object_id)
                                 .Put<std::uint32_t>(17, 0)
                                 .Put<std::uint32_t>(21, 1)
                                 .Put<std::uint32_t>(25, 0)
                                 .Put<std::uint16_t>(29, 1)
                                 .Put<std::uint64_t>(31, t.rows)
                                 .Encode());
      auto unit_row = [&](std::uint8_t type, std::uint32_t unit, std::uint32_t first, std::uint64_t pages) {
        const std::uint64_t auid = (std::uint64_t{kUserIndexId} << 48) | (std::uint64_t{unit} << 16);
        units.rows.push_back(SysRow(11, 69)
                                 .Put<std::uint64_t>(4, auid)
                                 .Put<std::uint8_t>(12, type)
                                 .Put<std::uint64_t>(13, t.rowset_id)
                                 .Put<std::uint32_t>(21, 0)
                                 .Put<std::uint16_t>(25, 1)
                                 .PutBytes(27, PagePointer(first))
                                 .PutBytes(33, PagePointer(first))
                                 .PutBytes(39, PagePointer(0))
                                 .Put<std::uint64_t>(45, pages)
                                 .Put<std::uint64_t>(53, pages)
                                 .Put<std::uint64_t>(61, pages)
                                 .Encode());
      };
      unit_row(1, t.in_row_unit, t.first_page, t.data_pages);
      if (t.lob_unit) unit_row(2, t.lob_unit, 0, t.lob_pages);
      for (const Column& c : t.columns) {
        const auto offset = static_cast<std::uint16_t>(c.leaf_offset);
        if (family_ == 2) {
          rscols.rows.push_back(SysRow(14, 58)
                                    .Put<std::uint64_t>(4, t.rowset_id)
                                    .Put<std::uint32_t>(12, c.colid)
                                    .Put<std::uint32_t>(16, c.colid)
                                    .Put<std::uint64_t>(20, 0)
                                    .Put<std::uint32_t>(28, c.type.xtype | (std::uint32_t{c.type.length} << 8))
                                    .Put<std::uint32_t>(32, 0)
                                    .Put<std::uint16_t>(36, 0)
                                    .Put<std::uint16_t>(38, c.type.length)
                                    .Put<std::uint32_t>(40, c.nullable ? 0x80 : 0)
                                    .Put<std::uint32_t>(44, offset)
                                    .Put<std::uint32_t>(48, c.colid)
                                    .Put<std::uint16_t>(52, c.bit_position)
                                    .Put<std::uint32_t>(54, 0)
                                    .Null(13)
                                    .Encode());
        } else {
          rowsetcolumns.rows.push_back(SysRow(6, 34)
                                           .Put<std::uint64_t>(4, t.rowset_id)
                                           .Put<std::uint32_t>(12, c.colid)
                                           .Put<std::uint32_t>(16, c.colid)
                                           .Put<std::uint32_t>(20, 0)
                                           .Put<std::uint64_t>(24, 0)
                                           .Put<std::uint16_t>(32, c.type.length)
                                           .Encode());
          hobtcolumns.rows.push_back(SysRow(15, 41)
                                         .Put<std::uint64_t>(4, t.rowset_id)
                                         .Put<std::uint32_t>(12, c.colid)
                                         .Put<std::uint32_t>(16, 0)
                                         .Put<std::uint16_t>(20, 0)
                                         .Put<std::uint8_t>(22, c.type.xtype)
                                         .Put<std::uint16_t>(23, c.type.length)
                                         .Put<std::uint8_t>(25, c.type.prec)
                                         .Put<std::uint8_t>(26, c.type.scale)
                                         .Put<std::uint32_t>(27, 0)
                                         .Put<std::uint16_t>(31, offset)
                                         .Put<std::uint16_t>(33, offset)
                                         .Put<std::uint8_t>(35, c.bit_position)
                                         .Put<std::uint8_t>(36, c.bit_position)
                                         .Put<std::uint16_t>(37, c.colid)
                                         .Put<std::uint16_t>(39, c.colid)
                                         .Encode());
        }
      }
    }
    std::vector<SystemTable> out = {std::move(schobjs), std::move(colpars), std::move(rowsets),
                                    std::move(units),   std::move(scalar),  std::move(classes)};
    if (family_ == 2)
      out.push_back(std::move(rscols));
    else {
      out.push_back(std::move(rowsetcolumns));
      out.push_back(std::move(hobtcolumns));
    }
    return out;
  }

  std::vector<SystemTable> Build2000(const std::vector<Table>& tables, const std::vector<Object>& objects) const {
    SystemTable sysobjects{1, 0, {}}, sysindexes{2, 0, {}}, syscolumns{3, 0, {}}, systypes{4, 0, {}},
        sysusers{10, 0, {}};
    for (const auto& [uid, name] : {std::pair<std::uint16_t, const char*>{1, "dbo"}, {5, "sales"}}) {
      sysusers.rows.push_back(SysRow(9, 26)
                                  .Put<std::uint16_t>(4, uid)
                                  .Put<std::uint16_t>(6, 0)
                                  .Put<std::uint64_t>(8, kCreated)
                                  .Put<std::uint64_t>(16, kCreated)
                                  .Var(fixtures::Utf16(name))
                                  .Encode());
    }
    auto type_row = [&](std::uint16_t xusertype, const char* name, std::uint8_t xtype, std::uint16_t length,
                        std::uint8_t prec, std::uint8_t scale) {
      systypes.rows.push_back(SysRow(12, 28)
                                  .Put<std::uint8_t>(4, xtype)
                                  .Put<std::uint8_t>(5, 0)
                                  .Put<std::uint16_t>(6, xusertype)
                                  .Put<std::uint16_t>(8, length)
                                  .Put<std::uint8_t>(10, prec)
                                  .Put<std::uint8_t>(11, scale)
                                  .Put<std::uint16_t>(20, 1)
                                  .Var(fixtures::Utf16(name))
                                  .Encode());
    };
    for (const ScalarType& t : kBuiltinTypes)
      if (t.xtype < 40 || t.xtype > 43) type_row(t.xtype, t.name, t.xtype, t.length, t.prec, t.scale);
    type_row(257, "PhoneNumber", 167, 24, 0, 0);
    type_row(258, "Amount", 106, 9, 18, 4);

    for (const Object& o : objects) {
      sysobjects.rows.push_back(SysRow(11, 42)
                                    .Put<std::uint32_t>(4, o.id)
                                    .PutBytes(8, Char2(o.type))
                                    .Put<std::uint16_t>(12, static_cast<std::uint16_t>(o.schema_id))
                                    .Put<std::uint32_t>(28, o.parent)
                                    .Put<std::uint64_t>(32, kCreated)
                                    .Var(fixtures::Utf16(o.name))
                                    .Encode());
    }
    for (const Table& t : tables) {
      for (const Column& c : t.columns) {
        syscolumns.rows.push_back(SysRow(22, 50)
                                      .Put<std::uint32_t>(4, t.object_id)
                                      .Put<std::uint8_t>(8, c.type.xtype)
                                      .Put<std::uint16_t>(10, c.type.xtype)
                                      .Put<std::uint16_t>(12, c.type.length)
                                      .Put<std::uint8_t>(14, c.type.prec)
                                      .Put<std::uint8_t>(15, c.type.scale)
                                      .Put<std::uint16_t>(16, c.colid)
                                      .Put<std::uint16_t>(18, static_cast<std::uint16_t>(c.leaf_offset))
                                      .Put<std::uint8_t>(20, c.bit_position)
                                      .Put<std::uint16_t>(34, c.colid)
                                      .Put<std::uint32_t>(46, c.nullable ? 8 : 0)
                                      .Var(fixtures::Utf16(c.name))
                                      .Null(18)
                                      .Encode());
      }
      sysindexes.rows.push_back(SysRow(27, 82)
                                    .Put<std::uint32_t>(4, t.object_id)
                                    .PutBytes(12, PagePointer(t.first_page))
                                    .Put<std::uint16_t>(18, 0)
                                    .PutBytes(20, PagePointer(t.first_page))
                                    .Put<std::uint32_t>(32, static_cast<std::uint32_t>(t.data_pages))
                                    .Put<std::uint64_t>(44, t.rows)
                                    .PutBytes(68, PagePointer(0))
                                    .Var({})
                                    .Var(fixtures::Utf16(t.name))
                                    .Null(25)
                                    .Null(27)
                                    .Encode());
    }
    return {std::move(sysobjects), std::move(sysindexes), std::move(syscolumns), std::move(systypes),
            std::move(sysusers)};
  }

  int family_;
};

// ----------------------------------------------------------------- database

std::uint16_t VersionOf(int family) { return family == 0 ? 539 : family == 1 ? 611 : 904; }

Page BootPage(int family) {
  Page p = fixtures::HeaderPage(13, 1, 9, 99);
  WriteLE<std::uint16_t>(p.data() + 100, VersionOf(family));
  return p;
}

std::vector<Page> HeaderPages(int family) {
  std::vector<Page> pages;
  for (std::uint32_t id = 0; id < 16; ++id) {
    switch (id) {
      case 0: pages.push_back(fixtures::HeaderPage(15, 1, 0, 99)); break;
      case 1: pages.push_back(PageWriter::PfsPage(1)); break;
      case 2: pages.push_back(fixtures::HeaderPage(8, 1, 2, 99)); break;
      case 3: pages.push_back(fixtures::HeaderPage(9, 1, 3, 99)); break;
      case 9: pages.push_back(BootPage(family)); break;
      default: pages.push_back(fixtures::ZeroPage());
    }
  }
  return pages;
}

Table BigTable(std::string schema, std::uint32_t schema_id, std::string name, std::vector<Column> columns) {
  Table t;
  t.schema = std::move(schema);
  t.schema_id = schema_id;
  t.name = std::move(name);
  t.columns = std::move(columns);
  return t;
}

std::vector<Table> BigTables() {
  using K = Kind;
  std::vector<Table> t;
  t.push_back(BigTable("dbo", 1, "Orders",
                       {{"OrderId", K::Int},
                        {"CustomerKey", K::BigInt},
                        {"Amount", K::Money, 0, true},
                        {"UnitPrice", K::Decimal},
                        {"Ratio", K::Float, 0, true},
                        {"PlacedAt", K::DateTime},
                        {"ShippedAt", K::DateTime2, 0, true},
                        {"IsPaid", K::Bit},
                        {"IsGift", K::Bit, 0, true},
                        {"RowGuid", K::Guid},
                        {"Note", K::NVarChar, 40, true},
                        {"Code", K::VarChar, 20},
                        {"Signature", K::VarBinary, 24, true}}));
  t.push_back(BigTable("dbo", 1, "Events",
                       {{"EventId", K::Int},
                        {"SourceKey", K::BigInt},
                        {"At", K::DateTime},
                        {"Message", K::VarChar, 48, true},
                        {"Handled", K::Bit},
                        {"Weight", K::Float}}));
  t.push_back(BigTable("sales", 5, "Readings",
                       {{"ReadingId", K::Int}, {"Value", K::Float}, {"TakenAt", K::DateTime2}, {"Valid", K::Bit}}));
  t.push_back(BigTable("dbo", 1, "Documents",
                       {{"DocumentId", K::Int},
                        {"Title", K::NVarChar, 60},
                        {"Body", K::Text, 0, true},
                        {"Picture", K::Image, 0, true},
                        {"Stamp", K::DateTime}}));
  return t;
}

}  // namespace

bool GenerateHeaderPages(const DatabaseOptions& options, const PageSink& sink) {
  for (const Page& p : HeaderPages(options.family))
    if (!sink(p.data())) return false;
  return true;
}

bool GenerateDatabase(const DatabaseOptions& options, const PageSink& sink, DatabaseSummary& summary) {
  try {
    const int family = options.family;
    PageWriter writer(sink, family);
    std::vector<Page> header = HeaderPages(family);
    for (std::uint32_t id = 0; id < 16; ++id) writer.Write(std::move(header[id]), id, false);

    std::vector<Table> tables = BigTables();
    for (std::uint32_t k = 0; k < options.small_tables; ++k) {
      std::string name = "Lookup";
      AppendNumber(name, 10000 + k);
      tables.push_back(BigTable(k % 4 == 3 ? "sales" : "dbo", k % 4 == 3 ? 5 : 1, name,
                                {{"Id", Kind::Int}, {"Label", Kind::NVarChar, 30}, {"Changed", Kind::DateTime, 0, true},
                                 {"Active", Kind::Bit}}));
    }
    std::uint32_t unit = 1000;
    for (std::size_t k = 0; k < tables.size(); ++k) {
      Table& t = tables[k];
      t.object_id = 1000003 + static_cast<std::uint32_t>(k) * 97;
      t.rowset_id = (std::uint64_t{1} << 56) + (std::uint64_t{unit} << 16);
      t.in_row_unit = unit++;
      if (t.name == "Documents") t.lob_unit = unit++;
      Layout(t, family);
    }

    // Page budget: the catalogue and the small tables first, the rest in
    // shares to the four large tables.
    const std::uint64_t total = std::max<std::uint64_t>(options.target_bytes / kPageSize, 256);
    const std::uint64_t reserved = 16 + options.small_tables + (options.small_tables + options.other_objects) / 20 + 64;
    const std::uint64_t data = total > reserved ? total - reserved : 64;
    const double shares[] = {0.35, 0.25, 0.2, 0.2};
    for (std::size_t k = 0; k < 4; ++k)
      WriteUserTable(writer, tables[k], std::max<std::uint64_t>(1, static_cast<std::uint64_t>(data * shares[k])),
                     UINT64_MAX);
    for (std::size_t k = 4; k < tables.size(); ++k) WriteUserTable(writer, tables[k], 1, 10 + k % 40);

    // Objects: the tables, one primary key each, and the other kinds.
    std::vector<Object> objects;
    for (const Table& t : tables) {
      objects.push_back({t.name, t.object_id, "U ", t.schema_id, 0});
      objects.push_back({"PK_" + t.name, t.object_id + 1, "PK", t.schema_id, t.object_id});
    }
    static constexpr std::array<const char*, 8> kKinds = {"V ", "P ", "FN", "IF", "TF", "TR", "D ", "C "};
    static constexpr std::array<const char*, 8> kPrefixes = {"View", "Proc", "Fn", "InlineFn",
                                                             "TableFn", "Trigger", "Default", "Check"};
    for (std::uint32_t k = 0; k < options.other_objects; ++k) {
      const std::size_t kind = k % kKinds.size();
      std::string name = kPrefixes[kind];
      AppendNumber(name, 100000 + k);
      const Table& owner = tables[k % tables.size()];
      const bool child = kind >= 5;  // triggers, defaults and checks belong to a table
      objects.push_back({name, 2000003 + k * 7, kKinds[kind], k % 5 == 4 ? 5u : 1u, child ? owner.object_id : 0});
    }
    writer.FinishExtent();

    for (const SystemTable& s : Catalogue(family).Build(tables, objects)) WriteSystemTable(writer, s);
    writer.FinishExtent();

    summary.pages = writer.PagesWritten();
    summary.catalogued_objects = objects.size();
    for (const Table& t : tables)
      summary.tables.push_back({t.schema, t.name, t.object_id, t.rows, t.data_pages, t.lob_pages});
    return true;
  } catch (const std::exception& e) {
    summary.error = e.what();
    return false;
  }
}

bool WriteSmallBackup(const std::string& path, const DatabaseOptions& options, DatabaseSummary& summary) {
  fixtures::StreamSpec stream;
  const bool generated = GenerateDatabase(
      options,
      [&stream](const std::uint8_t* page) {
        stream.pages.emplace_back(page, page + kPageSize);
        return true;
      },
      summary);
  if (!generated) return false;
  fixtures::SetSpec set;
  set.name = "Generated-Full Database Backup";
  set.database = "Generated";
  set.version = 661;
  set.streams.push_back(std::move(stream));
  fixtures::BackupSpec spec;
  spec.sets.push_back(std::move(set));
  return fixtures::WriteBackup(path, spec);
}

}  // namespace vx::bench
