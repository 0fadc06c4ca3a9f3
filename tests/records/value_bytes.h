// Builders of stored value bytes for the value conversion tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "storage/item.h"
#include "support/code_page.h"
#include "support/text.h"

namespace vx::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes LE(std::uint64_t v, std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Wide(const std::string& utf8) { return Str(Utf8ToUtf16Bytes(utf8)); }

inline Bytes Double(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  return LE(u, 8);
}
inline Bytes Single(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return LE(u, 4);
}

// Days since 1900-01-01 and ticks of 1/300 s.
inline Bytes DateTime(std::int32_t days, std::uint32_t ticks) {
  return Cat({LE(ticks, 4), LE(static_cast<std::uint32_t>(days), 4)});
}
inline Bytes SmallDateTime(std::uint16_t days, std::uint16_t minutes) { return Cat({LE(minutes, 2), LE(days, 2)}); }

// Sign byte (1 positive, 0 negative) and a little-endian magnitude.
inline Bytes Decimal(bool negative, std::uint64_t magnitude, std::size_t magnitude_bytes = 8) {
  return Cat({Bytes{static_cast<std::uint8_t>(negative ? 0 : 1)}, LE(magnitude, magnitude_bytes)});
}

inline ITEM Raw(const Bytes& b) {
  ITEM item;
  item.SetRaw(ByteSpan(b.data(), b.size()), 0);
  return item;
}

// A value whose bytes were assembled into a scratch file at `path`.
inline ITEM LargeValue(const std::filesystem::path& path) {
  ITEM item;
  item.SetText(path.string());
  item.large_object = 1;
  return item;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Chooses a code page for one test and restores the default afterwards.
class ScopedCodePage {
 public:
  explicit ScopedCodePage(std::uint32_t number) : ok_(SetAnsiCodePage(number)) {}
  ~ScopedCodePage() { SetAnsiCodePage(kDefaultCodePage); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// Day numbers counted from 0001-01-01.
inline constexpr std::uint32_t kDay20200115 = 737438;
inline constexpr std::uint32_t kDay99991231 = 3652058;
inline constexpr std::int32_t kDaysTo1900 = 693595;

}  // namespace vx::testing
