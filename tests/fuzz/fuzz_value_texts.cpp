// Fuzzes the readers of stored values that have a structure of their own:
// xml (the binary form or UTF-16 text), geography and geometry, and the
// Unicode compression of nchar and nvarchar. Input: one option byte (0 xml,
// 1 geography, 2 geometry, 3 Unicode compression, counted modulo 4), then
// the stored value.
#include <cstdint>
#include <string>
#include <vector>

#include "records/binary_xml.h"
#include "records/spatial_text.h"
#include "support/scsu_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const vx::ByteSpan value(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      const vx::BinaryXmlText r = vx::ReadBinaryXml(value);
      // The text is bounded by the stored size; every refusal says why.
      if (r.ok() && r.text.size() > (std::size_t{1} << 20) + 64 * value.size()) __builtin_trap();
      if (!r.ok() && r.error.empty()) __builtin_trap();
      break;
    }
    case 3: {
      std::vector<std::uint8_t> out;
      std::string why;
      const bool ok = vx::DecodeScsu(value, out, why);
      // At most two code units a byte; a refusal says why.
      if (out.size() > 4 * value.size() || out.size() % 2 != 0) __builtin_trap();
      if (!ok && why.empty()) __builtin_trap();
      break;
    }
    default: {
      const vx::SpatialText r = vx::ReadSpatialValue(value, data[0] % 4 == 1);
      if (r.ok() == r.text.empty()) __builtin_trap();
      break;
    }
  }
  return 0;
}
