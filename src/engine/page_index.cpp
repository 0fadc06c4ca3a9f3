#include "engine/page_index.h"

namespace vx {

void PageIndex::Reset(PagePosition page_count) {
  entries_.assign(page_count, Entry{});
  positions_.clear();
  positions_.reserve(page_count);
  superseded_count_ = 0;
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
  auto [it, inserted] = positions_.try_emplace(Key(header.own_file, header.own_page), position);
  if (!inserted && it->second != position) {
    Entry& earlier = entries_[it->second];
    if (earlier.state == kIndexed) {
      earlier.state = kSuperseded;
      ++superseded_count_;
    }
    it->second = position;
  }
}

std::optional<PagePosition> PageIndex::Find(std::uint16_t file_id, std::uint32_t page_id) const {
  auto it = positions_.find(Key(file_id, page_id));
  if (it == positions_.end()) return std::nullopt;
  return it->second;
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
