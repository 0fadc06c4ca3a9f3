// Rows on their way to SQLite as typed cells (NULL, integer, float, text,
// blob), the bytes of all texts and blobs in one buffer per batch, so a
// batch can be filled on one thread and bound on another without a copy
// of each value and without an allocation per value.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vx {

class SqliteCellBatch {
 public:
  explicit SqliteCellBatch(std::size_t columns = 0) : columns_(columns) {}

  void Clear(std::size_t columns);

  void AddNull();
  void AddInteger(std::int64_t value);
  void AddReal(double value);
  void AddText(std::string_view text);
  void AddBlob(const std::uint8_t* data, std::size_t size);
  // A blob read whole (a large value), kept as it is instead of copied.
  void AddBlob(std::vector<std::uint8_t>&& bytes);

  std::size_t rows() const { return columns_ ? cells_.size() / columns_ : 0; }
  // What the batch holds in memory, to hand it over before it grows large.
  std::size_t bytes() const { return bytes_.size() + cells_.size() * sizeof(Cell) + owned_bytes_; }
  std::size_t capacity_bytes() const { return bytes_.capacity() + cells_.capacity() * sizeof(Cell); }

  // Binds the cells of row `row` to the parameters 1..columns of `s`; the
  // batch must stay unchanged until the statement has run.
  void Bind(sqlite3_stmt* s, std::size_t row) const;

 private:
  enum class Kind : std::uint8_t { kNull, kInteger, kReal, kText, kBlob, kOwnedBlob };
  struct Cell {
    Kind kind = Kind::kNull;
    union {
      std::int64_t integer;
      double real;
      std::uint64_t offset;  // text and blob: where the bytes start; owned blob: its index
    };
    std::uint64_t size = 0;  // text and blob
  };

  void AddBytes(Kind kind, const void* data, std::size_t size);

  std::size_t columns_ = 0;
  std::vector<Cell> cells_;
  std::vector<char> bytes_;
  std::vector<std::vector<std::uint8_t>> owned_;
  std::size_t owned_bytes_ = 0;
};

}  // namespace vx
