// The record grid of the engine's table pages over the right pane: the
// pages fill an api::RecordGrid with UTF-8 texts; this hands them to the
// pane as it shows them, and updates the record-count text once a fill ends.
#pragma once

#include "api/record_pages.h"
#include "app/display_target.h"

namespace vx::app {

class CGridBridge : public api::RecordGrid {
 public:
  explicit CGridBridge(DisplayTarget& target) : target_(target) {}

  std::size_t ItemCount() const override;
  void AddLine(std::vector<std::string>&& texts) override;
  void Clear() override;
  void SetColumns(const std::vector<std::string>& headings) override;
  void SetPaging(std::int32_t page_index, bool more_records) override;
  void SetRunning(bool running) override;

 private:
  DisplayTarget& target_;
};

}  // namespace vx::app
