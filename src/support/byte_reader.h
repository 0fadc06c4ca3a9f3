// Bounds-checked little-endian field reads from byte buffers.
//
// Every on-disk integer (backup blocks, pages, rows, row files) is read
// through this header; a read past the end yields nothing instead of
// touching memory outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

namespace vx {

using ByteSpan = std::span<const std::uint8_t>;

// Reads an unsigned or signed integer of sizeof(T) bytes at `offset`.
template <typename T>
std::optional<T> ReadLE(ByteSpan bytes, std::size_t offset) {
  static_assert(std::is_integral_v<T>);
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
  using U = std::make_unsigned_t<T>;
  U value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    value = static_cast<U>(value | (static_cast<U>(bytes[offset + i]) << (8 * i)));
  return static_cast<T>(value);
}

// Convenience forms that read 0 where the field lies outside the buffer.
inline std::uint8_t U8(ByteSpan b, std::size_t off) { return ReadLE<std::uint8_t>(b, off).value_or(0); }
inline std::uint16_t U16(ByteSpan b, std::size_t off) { return ReadLE<std::uint16_t>(b, off).value_or(0); }
inline std::uint32_t U32(ByteSpan b, std::size_t off) { return ReadLE<std::uint32_t>(b, off).value_or(0); }
inline std::uint64_t U64(ByteSpan b, std::size_t off) { return ReadLE<std::uint64_t>(b, off).value_or(0); }
inline std::int16_t I16(ByteSpan b, std::size_t off) { return ReadLE<std::int16_t>(b, off).value_or(0); }
inline std::int32_t I32(ByteSpan b, std::size_t off) { return ReadLE<std::int32_t>(b, off).value_or(0); }
inline std::int64_t I64(ByteSpan b, std::size_t off) { return ReadLE<std::int64_t>(b, off).value_or(0); }

// The sub-span [offset, offset + length), clipped to the buffer.
inline ByteSpan Slice(ByteSpan b, std::size_t offset, std::size_t length) {
  if (offset >= b.size()) return {};
  return b.subspan(offset, std::min(length, b.size() - offset));
}

// True when the four bytes at `offset` spell `tag`.
inline bool HasTag(ByteSpan b, std::size_t offset, const char (&tag)[5]) {
  if (offset > b.size() || b.size() - offset < 4) return false;
  return std::memcmp(b.data() + offset, tag, 4) == 0;
}

// Little-endian writers, for the files the system writes itself.
template <typename T>
void WriteLE(std::uint8_t* out, T value) {
  using U = std::make_unsigned_t<T>;
  U v = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace vx
