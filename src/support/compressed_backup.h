// The container of compressed backups (files beginning "MSSQLBAK"): an index
// of its records built in one pass over their headers, and reads of the
// backup's uncompressed tape-format stream at any position, decoding the
// frames they touch through a small cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/xpress_huffman.h"

namespace vx {

class CompressedBackup {
 public:
  // Reads up to n bytes of the container file at offset; returns the count.
  using RawRead = std::function<std::size_t(std::uint64_t offset, void* buffer, std::size_t n)>;

  // True when `head` (the file's first bytes) carries the container's signature.
  static bool HasSignature(const void* head, std::size_t n);

  // Indexes the container of `raw_size` bytes. On failure returns null and
  // sets `problem` to one line saying what is not supported or damaged.
  static std::unique_ptr<CompressedBackup> Open(const RawRead& read, std::uint64_t raw_size, std::string& problem);

  // Size of the uncompressed stream.
  std::uint64_t Size() const { return size_; }

  // Reads up to n bytes of the uncompressed stream at offset. Stops short at
  // the end of the stream or at a frame that does not decode (see Problem).
  std::size_t ReadAt(const RawRead& read, std::uint64_t offset, void* buffer, std::size_t n) const;

  // The first decoding failure met by ReadAt, or empty.
  std::string Problem() const;

 private:
  struct Piece {
    std::uint64_t offset = 0;      // in the uncompressed stream
    std::uint64_t raw_offset = 0;  // of the stored bytes in the file
    std::uint32_t stored = 0;      // stored bytes (compressed payload or raw block)
    std::uint32_t length = 0;      // uncompressed bytes
    bool compressed = false;
  };
  struct Decoded {
    std::size_t piece = 0;
    std::vector<std::uint8_t> bytes;
  };

  const std::vector<std::uint8_t>* Frame(const RawRead& read, std::size_t piece) const;

  std::vector<Piece> pieces_;
  std::uint64_t size_ = 0;
  std::size_t frame_header_ = 0;  // bytes before a frame's payload

  mutable std::mutex mutex_;
  mutable std::vector<Decoded> cache_;  // most recently used last
  mutable std::vector<std::uint8_t> payload_;
  mutable XpressHuffmanDecoder decoder_;
  mutable std::string problem_;
};

}  // namespace vx
