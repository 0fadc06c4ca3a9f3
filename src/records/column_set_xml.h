// The value of a table's column set: the server shows it as XML of the
// row's non-NULL sparse columns, one element per column in column order
// (<Color>Red</Color><Size>10</Size>), and stores nothing for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/export_value.h"
#include "storage/item.h"

namespace vx {

// Builds the text one sparse value at a time.
class ColumnSetXml {
 public:
  void Clear() { text_.clear(); }
  // Adds the column's element; NULL values and markers add nothing. Text is
  // escaped, binary values are base64 as XML writes them, an xml column's
  // own markup goes in as it is.
  void Add(std::string_view column_name, const ITEM& value, const ExportColumn& column);
  bool Empty() const { return text_.empty(); }
  const std::string& Text() const { return text_; }
  // Makes `item` an xml value holding the text (UTF-16 with its byte-order
  // mark, a form the xml readers take), or NULL when no column was added.
  void Store(ITEM& item) const;

 private:
  std::string text_;
  ExportValue value_;
};

// A column name as an XML element name: characters a name cannot hold
// become _xHHHH_ (their UTF-16 code unit in hex).
std::string XmlElementName(std::string_view column_name);

}  // namespace vx
