#include "support/read_ahead.h"

#include <algorithm>

namespace vx {

ReadAhead::ReadAhead(const RandomAccessFile& file, std::uint64_t end, std::size_t block_size, std::size_t step,
                     std::size_t depth)
    : file_(file), end_(end), block_size_(block_size), step_(step == 0 ? 1 : step), slots_(depth == 0 ? 1 : depth) {
  for (Slot& s : slots_) s.bytes.resize(block_size_);
  reader_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The jthread joins here.
}

void ReadAhead::Run(const std::stop_token& stop) {
  for (std::uint64_t k = 0;; ++k) {
    const std::uint64_t offset = k * step_;
    if (offset >= end_ || stop.stop_requested()) return;
    Slot& slot = slots_[k % slots_.size()];
    {
      // Wait until the caller is done with the block that used this slot.
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || k < consumed_ + slots_.size(); });
      if (stopping_) return;
    }
    const std::size_t got = file_.ReadAt(offset, slot.bytes.data(), block_size_);
    std::fill(slot.bytes.begin() + static_cast<std::ptrdiff_t>(got), slot.bytes.end(), 0);
    {
      std::lock_guard lock(mutex_);
      slot.got = got;
      slot.block = k;
      slot.ready = true;
    }
    changed_.notify_all();
  }
}

ByteSpan ReadAhead::Block(std::uint64_t k, std::size_t& got) {
  got = 0;
  if (k * step_ >= end_) return {};
  Slot& slot = slots_[k % slots_.size()];
  std::unique_lock lock(mutex_);
  // Blocks before k are done with: their slots may be filled again.
  if (k > consumed_) {
    for (std::uint64_t done = consumed_; done < k; ++done) slots_[done % slots_.size()].ready = false;
    consumed_ = k;
    changed_.notify_all();
  }
  changed_.wait(lock, [&] { return slot.ready && slot.block == k; });
  got = slot.got;
  return ByteSpan(slot.bytes.data(), slot.bytes.size());
}

}  // namespace vx
