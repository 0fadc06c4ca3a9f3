// Reads consecutive blocks of a file on a second thread while the caller
// works through the blocks already read, so that the copy out of the
// system's cache and the caller's work overlap.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "support/byte_reader.h"
#include "support/random_access_file.h"

namespace vx {

class ReadAhead {
 public:
  // Blocks k = 0, 1, ... of `block_size` bytes at offsets k × `step` (blocks
  // may overlap: step ≤ block_size) while the offset is below `end`; at
  // most `depth` blocks are held at a time. The file must outlive this.
  ReadAhead(const RandomAccessFile& file, std::uint64_t end, std::size_t block_size, std::size_t step,
            std::size_t depth = 4);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The block_size bytes of block k, zeros past the `got` bytes read (fewer
  // at the end of the file or on a failed read); valid until the next call.
  // Blocks are asked for in ascending order; one at or past `end` is empty.
  ByteSpan Block(std::uint64_t k, std::size_t& got);

 private:
  struct Slot {
    std::vector<std::uint8_t> bytes;
    std::size_t got = 0;
    std::uint64_t block = 0;
    bool ready = false;
  };
  void Run(const std::stop_token& stop);

  const RandomAccessFile& file_;
  const std::uint64_t end_;
  const std::size_t block_size_;
  const std::size_t step_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t consumed_ = 0;  // blocks handed back by the caller
  bool stopping_ = false;
  std::jthread reader_;
};

}  // namespace vx
