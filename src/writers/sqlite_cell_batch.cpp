#include "writers/sqlite_cell_batch.h"

#include <cstring>

namespace vx {

void SqliteCellBatch::Clear(std::size_t columns) {
  columns_ = columns;
  cells_.clear();
  bytes_.clear();
  owned_.clear();
  owned_bytes_ = 0;
}

void SqliteCellBatch::AddNull() { cells_.push_back(Cell{}); }

void SqliteCellBatch::AddInteger(std::int64_t value) {
  Cell& c = cells_.emplace_back();
  c.kind = Kind::kInteger;
  c.integer = value;
}

void SqliteCellBatch::AddReal(double value) {
  Cell& c = cells_.emplace_back();
  c.kind = Kind::kReal;
  c.real = value;
}

void SqliteCellBatch::AddText(std::string_view text) { AddBytes(Kind::kText, text.data(), text.size()); }

void SqliteCellBatch::AddBlob(const std::uint8_t* data, std::size_t size) { AddBytes(Kind::kBlob, data, size); }

void SqliteCellBatch::AddBlob(std::vector<std::uint8_t>&& bytes) {
  if (bytes.empty()) {
    AddBlob(nullptr, 0);
    return;
  }
  Cell& c = cells_.emplace_back();
  c.kind = Kind::kOwnedBlob;
  c.offset = owned_.size();
  c.size = bytes.size();
  owned_bytes_ += bytes.size();
  owned_.push_back(std::move(bytes));
}

void SqliteCellBatch::AddBytes(Kind kind, const void* data, std::size_t size) {
  Cell& c = cells_.emplace_back();
  c.kind = kind;
  c.offset = bytes_.size();
  c.size = size;
  if (size) {
    bytes_.resize(bytes_.size() + size);
    std::memcpy(bytes_.data() + c.offset, data, size);
  }
}

void SqliteCellBatch::Bind(sqlite3_stmt* s, std::size_t row) const {
  // An empty text must still be a text: SQLite takes a null pointer as NULL.
  static constexpr char kEmpty[] = "";
  const Cell* cells = cells_.data() + row * columns_;
  for (std::size_t i = 0; i < columns_; ++i) {
    const Cell& c = cells[i];
    const int at = static_cast<int>(i + 1);
    switch (c.kind) {
      case Kind::kNull: sqlite3_bind_null(s, at); break;
      case Kind::kInteger: sqlite3_bind_int64(s, at, c.integer); break;
      case Kind::kReal: sqlite3_bind_double(s, at, c.real); break;
      case Kind::kText:
        sqlite3_bind_text64(s, at, c.size ? bytes_.data() + c.offset : kEmpty, c.size, SQLITE_STATIC, SQLITE_UTF8);
        break;
      case Kind::kBlob:
        if (c.size == 0) {
          sqlite3_bind_zeroblob(s, at, 0);
        } else {
          sqlite3_bind_blob64(s, at, bytes_.data() + c.offset, c.size, SQLITE_STATIC);
        }
        break;
      case Kind::kOwnedBlob:
        sqlite3_bind_blob64(s, at, owned_[c.offset].data(), c.size, SQLITE_STATIC);
        break;
    }
  }
}

}  // namespace vx
