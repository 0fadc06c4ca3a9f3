// A read-only file read at 64-bit positions (pread), owned through RAII.
// A path under which ScratchValues holds a value opens that value instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/scratch_values.h"

namespace vx {

class RandomAccessFile {
 public:
  RandomAccessFile() = default;
  ~RandomAccessFile();
  RandomAccessFile(const RandomAccessFile&) = delete;
  RandomAccessFile& operator=(const RandomAccessFile&) = delete;
  RandomAccessFile(RandomAccessFile&& other) noexcept;
  RandomAccessFile& operator=(RandomAccessFile&& other) noexcept;

  // Opens a regular file for reading; false for a missing file, a folder or
  // anything that cannot be opened.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0 || held_ != nullptr; }
  std::uint64_t Size() const { return size_; }
  // The system's descriptor (-1 for a held value or when closed).
  int Descriptor() const { return fd_; }

  // Reads up to n bytes at offset; returns the count read (0 at or past the
  // end and on failure). Short reads are retried until n or end of file.
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) const;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  HeldBytes held_;
};

}  // namespace vx
