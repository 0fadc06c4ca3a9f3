#include "records/sparse_vector.h"

namespace vx {

namespace {

constexpr std::uint16_t kOffsetMask = 0x7FFF;
constexpr std::uint16_t kPointerBit = 0x8000;

bool Fail(std::vector<SparseValue>& out, std::string& why, std::string reason) {
  out.clear();
  why = std::move(reason);
  return false;
}

}  // namespace

bool IsSparseVector(ByteSpan bytes) {
  const std::optional<std::uint16_t> id = ReadLE<std::uint16_t>(bytes, 0);
  return id && *id == kSparseVectorId;
}

bool ReadSparseVector(ByteSpan bytes, std::vector<SparseValue>& out, std::string& why) {
  out.clear();
  if (!IsSparseVector(bytes)) return Fail(out, why, "its sparse vector does not start with the sparse vector id");
  const std::optional<std::uint16_t> count = ReadLE<std::uint16_t>(bytes, 2);
  if (!count) return Fail(out, why, "its sparse vector is cut short before its value count");
  const std::size_t n = *count;
  const std::size_t data_start = 4 + 4 * n;
  if (data_start > bytes.size())
    return Fail(out, why, "its sparse vector counts " + std::to_string(n) + " values but has room for fewer");
  out.reserve(n);
  std::size_t start = data_start;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint16_t id = U16(bytes, 4 + 2 * k);
    const std::uint16_t entry = U16(bytes, 4 + 2 * n + 2 * k);
    const std::size_t end = entry & kOffsetMask;
    if (id == 0) return Fail(out, why, "its sparse vector names column id 0");
    if (end < start || end > bytes.size())
      return Fail(out, why, "its sparse vector's value " + std::to_string(k + 1) + " ends at " + std::to_string(end) +
                                ", outside " + std::to_string(start) + ".." + std::to_string(bytes.size()));
    out.push_back(SparseValue{id, bytes.subspan(start, end - start), (entry & kPointerBit) != 0});
    start = end;
  }
  return true;
}

}  // namespace vx
