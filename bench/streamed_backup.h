// Writes a backup file whose data streams are far larger than memory: the
// fixture builder lays out the MTF blocks around empty streams, and the
// pages are streamed into the gaps as the caller produces them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/mtf_builder.h"

namespace vx::bench {

class StreamedBackup {
 public:
  // `spec` must hold one set; its streams' page lists must be empty.
  StreamedBackup(const std::string& path, fixtures::BackupSpec spec);
  ~StreamedBackup();
  StreamedBackup(const StreamedBackup&) = delete;
  StreamedBackup& operator=(const StreamedBackup&) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  // Starts data stream s (in order); the pages that follow belong to it.
  bool BeginStream(std::size_t s);
  bool PutPage(const std::uint8_t* page);
  // Pads the stream to whole extents and fixes its length field.
  bool EndStream();
  // Writes what follows the last stream and closes the file.
  bool Finish();

  std::uint64_t BytesWritten() const { return written_; }

 private:
  bool PutBytes(const std::uint8_t* data, std::size_t n);
  bool CopySkeleton(std::uint64_t up_to);

  std::FILE* file_ = nullptr;
  std::vector<std::uint8_t> skeleton_;
  std::vector<fixtures::StreamPlacement> placements_;
  std::uint64_t skeleton_at_ = 0;  // skeleton bytes already copied
  std::uint64_t written_ = 0;
  std::size_t stream_ = 0;
  std::uint64_t stream_pages_ = 0;
  std::uint64_t stream_start_ = 0;  // file offset of the stream's first page
  bool in_stream_ = false;
  bool ok_ = true;
};

}  // namespace vx::bench
