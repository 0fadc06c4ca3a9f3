#include "app/grid_bridge.h"

#include <algorithm>
#include <limits>

#include "app/qt_text.h"

namespace vx::app {

namespace {

QStringList ToQt(const std::vector<std::string>& texts) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(texts.size()));
  for (const std::string& t : texts) out.push_back(FromStd(t));
  return out;
}

}  // namespace

std::size_t CGridBridge::ItemCount() const { return static_cast<std::size_t>(std::max(0, target_.RowCount())); }

void CGridBridge::AddLine(std::vector<std::string>&& texts) { target_.AddRow(ToQt(texts)); }

void CGridBridge::Clear() { target_.ClearRows(); }

void CGridBridge::SetColumns(const std::vector<std::string>& headings) { target_.SetColumns(ToQt(headings)); }

void CGridBridge::SetPaging(std::int32_t page_index, bool more_records) {
  target_.SetPaging(static_cast<int>(std::clamp<std::int64_t>(page_index, 0, std::numeric_limits<int>::max())),
                    more_records);
}

void CGridBridge::SetRunning(bool running) {
  target_.SetRunning(running);
  // A finished fill shows how many rows the page holds.
  if (!running) target_.UpdateRecordCount(false);
}

}  // namespace vx::app
