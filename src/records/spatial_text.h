// Text of stored geography and geometry values: well-known text with the
// spatial reference id in front ("SRID=4326;POINT (-122.349 47.651)"), read
// from the server's serialisation of its spatial types (versions 1 and 2).
#pragma once

#include <string>

#include "support/byte_reader.h"

namespace vx {

// The WKT of a value, or why there is none.
struct SpatialText {
  std::string text;
  std::string error;
  bool ok() const { return error.empty(); }
};

// `geography` values keep latitude before longitude; their WKT, like that
// of geometry, gives x (longitude) first. Z and M follow x and y when the
// value has them ("NULL" for a point without one).
SpatialText ReadSpatialValue(ByteSpan bytes, bool geography);

}  // namespace vx
