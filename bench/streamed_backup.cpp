#include "streamed_backup.h"

#include <sys/types.h>

#include <array>

#include "support/byte_reader.h"

namespace vx::bench {

namespace {
constexpr std::size_t kPage = 8192;
}

StreamedBackup::StreamedBackup(const std::string& path, fixtures::BackupSpec spec) {
  for (auto& set : spec.sets)
    for (auto& stream : set.streams) stream.pages.clear();
  skeleton_ = fixtures::BuildBackup(spec);
  auto plan = fixtures::PlanStreams(spec);
  if (plan.size() != 1) return;
  placements_ = plan.front();
  file_ = std::fopen(path.c_str(), "wb");
  if (file_) std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
}

StreamedBackup::~StreamedBackup() {
  if (file_) std::fclose(file_);
}

bool StreamedBackup::PutBytes(const std::uint8_t* data, std::size_t n) {
  if (!ok_ || !file_) return false;
  if (n != 0 && std::fwrite(data, 1, n, file_) != n) ok_ = false;
  written_ += n;
  return ok_;
}

bool StreamedBackup::CopySkeleton(std::uint64_t up_to) {
  if (up_to < skeleton_at_ || up_to > skeleton_.size()) return ok_ = false;
  const bool done = PutBytes(skeleton_.data() + skeleton_at_, static_cast<std::size_t>(up_to - skeleton_at_));
  skeleton_at_ = up_to;
  return done;
}

bool StreamedBackup::BeginStream(std::size_t s) {
  if (in_stream_ || s != stream_ || s >= placements_.size()) return ok_ = false;
  // An empty stream's pages would start where its terminator now starts.
  if (!CopySkeleton(placements_[s].data_offset)) return false;
  in_stream_ = true;
  stream_pages_ = 0;
  stream_start_ = written_;
  return ok_;
}

bool StreamedBackup::PutPage(const std::uint8_t* page) {
  if (!in_stream_) return ok_ = false;
  ++stream_pages_;
  return PutBytes(page, kPage);
}

bool StreamedBackup::EndStream() {
  if (!in_stream_) return ok_ = false;
  static const std::array<std::uint8_t, kPage> zero{};
  while (stream_pages_ % 8 != 0) PutPage(zero.data());
  in_stream_ = false;
  // The stream header lies before the pages: patch its length in place.
  const std::uint64_t header_in_file =
      stream_start_ - (placements_[stream_].data_offset - placements_[stream_].header_offset);
  std::array<std::uint8_t, 8> length{};
  WriteLE<std::uint64_t>(length.data(), stream_pages_ * kPage + 2);
  std::fflush(file_);
  const off_t back = ::ftello(file_);
  if (back < 0 || ::fseeko(file_, static_cast<off_t>(header_in_file + 8), SEEK_SET) != 0 ||
      std::fwrite(length.data(), 1, length.size(), file_) != length.size() || ::fseeko(file_, back, SEEK_SET) != 0)
    ok_ = false;
  ++stream_;
  return ok_;
}

bool StreamedBackup::Finish() {
  if (in_stream_ || stream_ != placements_.size()) return ok_ = false;
  CopySkeleton(skeleton_.size());
  if (file_ && std::fclose(file_) != 0) ok_ = false;
  file_ = nullptr;
  return ok_;
}

}  // namespace vx::bench
