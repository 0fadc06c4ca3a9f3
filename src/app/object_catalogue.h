// The engine's object catalogue as the object tree reads it: parallel lists
// in catalogue order plus the maps beside them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vx::app {

struct ObjectCatalogue {
  std::vector<std::uint32_t> object_ids;
  std::vector<std::string> object_names;
  std::vector<std::string> object_types;  // two characters, space padded ("U ", "FN")
  std::vector<std::uint32_t> owner_ids;
  std::vector<std::uint32_t> parent_ids;
  std::map<std::uint32_t, std::string> owner_names;
  std::map<std::uint32_t, std::int64_t> row_counts;
  std::vector<std::string> user_type_names;

  std::size_t Size() const { return object_ids.size(); }
  void Add(std::uint32_t id, std::string name, std::string type, std::uint32_t owner, std::uint32_t parent) {
    object_ids.push_back(id);
    object_names.push_back(std::move(name));
    object_types.push_back(std::move(type));
    owner_ids.push_back(owner);
    parent_ids.push_back(parent);
  }
};

}  // namespace vx::app
