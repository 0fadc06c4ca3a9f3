// Fuzzes the compressed-backup container and its Xpress Huffman decoder:
// the input is a whole container file, indexed and then read from end to
// end in uneven pieces; the same bytes are also decoded as a bare frame.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/compressed_backup.h"
#include "support/xpress_huffman.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vx::CompressedBackup::RawRead read = [&](std::uint64_t offset, void* buffer, std::size_t n) -> std::size_t {
    if (offset >= size) return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
    std::memcpy(buffer, data + offset, count);
    return count;
  };
  std::string problem;
  if (auto backup = vx::CompressedBackup::Open(read, size, problem)) {
    std::vector<std::uint8_t> buffer(70000);
    std::uint64_t at = 0;
    std::size_t piece = 1;
    // Up to 4 MiB of the stream: frames of 64 KiB from a few bytes each
    // could make it far larger than the input.
    const std::uint64_t end = std::min<std::uint64_t>(backup->Size(), std::uint64_t{1} << 22);
    while (at < end) {
      const std::size_t got = backup->ReadAt(read, at, buffer.data(), piece);
      if (got == 0) break;
      at += got;
      piece = piece * 3 % buffer.size() + 1;
    }
    (void)backup->Problem();
  }
  // The bytes as one frame; the first two give its uncompressed length.
  if (size >= 2) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8);
    vx::XpressHuffmanDecoder decoder;
    (void)decoder.Decode(vx::ByteSpan(data + 2, size - 2), out);
  }
  return 0;
}
