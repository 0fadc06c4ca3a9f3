// A read-only file read at 64-bit positions (pread), owned through RAII.
// A path under which ScratchValues holds a value opens that value instead.
// Opened as a backup, a compressed backup reads as its uncompressed stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "support/compressed_backup.h"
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
  // Opens a backup file: as Open, and a compressed backup then reads as the
  // tape-format stream it holds. False also for a compressed backup that
  // cannot be read; OpenProblem() then says why in one line.
  bool OpenBackup(const std::string& path);
  const std::string& OpenProblem() const { return open_problem_; }
  // True when reads go through the compressed-backup container.
  bool IsCompressed() const { return compressed_ != nullptr; }
  // The first damaged frame met while reading a compressed backup, or empty.
  std::string ReadProblem() const { return compressed_ ? compressed_->Problem() : std::string(); }
  void Close();
  bool IsOpen() const { return fd_ >= 0 || held_ != nullptr; }
  // Size in bytes (of the uncompressed stream for a compressed backup).
  std::uint64_t Size() const { return compressed_ ? compressed_->Size() : size_; }
  // The system's descriptor (-1 for a held value or when closed).
  int Descriptor() const { return fd_; }

  // Reads up to n bytes at offset; returns the count read (0 at or past the
  // end and on failure). Short reads are retried until n or end of file.
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) const;

 private:
  std::size_t RawReadAt(std::uint64_t offset, void* buffer, std::size_t n) const;

  int fd_ = -1;
  std::uint64_t size_ = 0;
  HeldBytes held_;
  std::unique_ptr<CompressedBackup> compressed_;
  std::string open_problem_;
};

}  // namespace vx
