#include "engine/page_index.h"

#include <algorithm>

namespace vx {
namespace {

std::size_t HashOf(std::uint64_t key) {
  // Page ids come in runs: mix them before they pick a slot.
  key ^= key >> 29;
  key *= 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(key ^ (key >> 32));
}

}  // namespace

void PageIndex::Reset(PagePosition page_count) {
  entries_.assign(page_count, Entry{});
  dense_.clear();
  dense_limit_ = 2 * std::uint64_t{page_count} + 64;
  slots_.assign(16, Slot{});
  used_slots_ = 0;
  superseded_count_ = 0;
}

PagePosition* PageIndex::Cell(std::uint16_t file_id, std::uint32_t page_id) {
  if (page_id < dense_limit_) {
    auto it = std::find_if(dense_.begin(), dense_.end(), [&](const DenseFile& d) { return d.file_id == file_id; });
    if (it == dense_.end() && dense_.size() < kDenseFiles) {
      it = dense_.insert(dense_.end(), DenseFile{file_id, {}});
      // Most databases have one data file holding about every page.
      if (dense_.size() == 1) it->positions.reserve(entries_.size() + 64);
    }
    if (it != dense_.end()) {
      std::vector<PagePosition>& positions = it->positions;
      if (page_id >= positions.size()) {
        const std::uint64_t grown = std::max<std::uint64_t>(page_id + 1, 2 * positions.size());
        positions.resize(static_cast<std::size_t>(std::min<std::uint64_t>(grown, dense_limit_)), kNoPage);
      }
      return &positions[page_id];
    }
  }
  // Positions recorded more than once under other ids may fill the table.
  if (2 * (used_slots_ + 1) > slots_.size()) Grow();
  Slot& slot = SlotFor(Key(file_id, page_id));
  if (slot.position == kNoPage) {
    slot.key = Key(file_id, page_id);
    ++used_slots_;
  }
  return &slot.position;
}

PageIndex::Slot& PageIndex::SlotFor(std::uint64_t key) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = HashOf(key) & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.position == kNoPage || slot.key == key) return slot;
  }
}

void PageIndex::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max<std::size_t>(16, old.size() * 2), Slot{});
  for (const Slot& slot : old)
    if (slot.position != kNoPage) SlotFor(slot.key) = slot;
}

const PageIndex::Slot* PageIndex::FindSlot(std::uint64_t key) const {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = HashOf(key) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.position == kNoPage) return nullptr;
    if (slot.key == key) return &slot;
  }
}

void PageIndex::Record(PagePosition position, const PageHeader& header, bool zero_page) {
  if (position >= entries_.size()) return;
  Entry& e = entries_[position];
  if (zero_page) {
    e = Entry{};
    e.state = kZero;
    return;
  }
  e.prev_page = header.prev_page;
  e.next_page = header.next_page;
  e.prev_file = header.prev_file;
  e.next_file = header.next_file;
  e.object_id = header.object_id;
  e.type = header.type;
  e.state = kIndexed;
  PagePosition& known = *Cell(header.own_file, header.own_page);
  if (known != kNoPage && known != position) {
    Entry& earlier = entries_[known];
    if (earlier.state == kIndexed) {
      earlier.state = kSuperseded;
      ++superseded_count_;
    }
  }
  known = position;
}

std::optional<PagePosition> PageIndex::Find(std::uint16_t file_id, std::uint32_t page_id) const {
  if (page_id < dense_limit_) {
    for (const DenseFile& d : dense_) {
      if (d.file_id != file_id) continue;
      if (page_id >= d.positions.size() || d.positions[page_id] == kNoPage) return std::nullopt;
      return d.positions[page_id];
    }
  }
  const Slot* slot = FindSlot(Key(file_id, page_id));
  if (!slot) return std::nullopt;
  return slot->position;
}

PagePosition PageIndex::Resolve(std::uint16_t file_id, std::uint32_t page_id) const {
  if (page_id == 0) return kNoPage;
  if (auto found = Find(file_id, page_id)) return *found;
  return page_id;  // not indexed: the stored number is all there is
}

PageLinks PageIndex::Links(PagePosition position) const {
  if (position >= entries_.size()) return {};
  const Entry& e = entries_[position];
  if (e.state == kUnseen || e.state == kZero) return {};
  return {Resolve(e.next_file, e.next_page), Resolve(e.prev_file, e.prev_page)};
}

bool PageIndex::IsRecorded(PagePosition position) const {
  return position < entries_.size() && entries_[position].state != kUnseen;
}

bool PageIndex::IsIndexed(PagePosition position) const {
  return position < entries_.size() && entries_[position].state == kIndexed;
}

bool PageIndex::IsSuperseded(PagePosition position) const {
  return position < entries_.size() && entries_[position].state == kSuperseded;
}

std::uint8_t PageIndex::TypeAt(PagePosition position) const {
  return position < entries_.size() ? entries_[position].type : 0;
}

std::uint32_t PageIndex::ObjectIdAt(PagePosition position) const {
  return position < entries_.size() ? entries_[position].object_id : 0;
}

std::array<std::uint64_t, 256> PageIndex::TypeCounts() const {
  std::array<std::uint64_t, 256> counts{};
  for (const Entry& e : entries_) {
    if (e.state == kIndexed || e.state == kZero) ++counts[e.type];
  }
  return counts;
}

}  // namespace vx
