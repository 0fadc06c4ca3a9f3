#include "support/scratch_values.h"

#include <mutex>
#include <unordered_map>

namespace vx {
namespace {

struct Store {
  std::mutex mutex;
  std::unordered_map<std::string, HeldBytes> values;
  std::size_t held = 0;
};

Store& TheStore() {
  static Store store;
  return store;
}

}  // namespace

bool ScratchValues::Hold(const std::string& path, std::vector<std::uint8_t>&& bytes) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  if (bytes.size() > kMaxHeldBytes - s.held) return false;
  auto held = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  auto [it, inserted] = s.values.try_emplace(path, held);
  if (!inserted) {
    s.held -= it->second->size();
    it->second = held;
  }
  s.held += held->size();
  return true;
}

HeldBytes ScratchValues::Find(const std::string& path) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  if (s.values.empty()) return nullptr;
  auto it = s.values.find(path);
  return it == s.values.end() ? nullptr : it->second;
}

std::size_t ScratchValues::Room() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  return kMaxHeldBytes - s.held;
}

void ScratchValues::ReleaseAll() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  s.values.clear();
  s.held = 0;
}

std::size_t ScratchValues::Count() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  return s.values.size();
}

}  // namespace vx
