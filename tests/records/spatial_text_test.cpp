#include "records/spatial_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Serialised values assembled field by field.
struct Value {
  Bytes b;
  Value(std::int32_t srid, std::uint8_t version, std::uint8_t props) {
    U32(static_cast<std::uint32_t>(srid));
    b.push_back(version);
    b.push_back(props);
  }
  Value& U8(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Value& U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Value& F64(double d) {
    const auto v = std::bit_cast<std::uint64_t>(d);
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Value& Points(std::initializer_list<std::pair<double, double>> points) {
    U32(static_cast<std::uint32_t>(points.size()));
    for (const auto& [x, y] : points) F64(x).F64(y);
    return *this;
  }
  Value& Figures(std::initializer_list<std::pair<std::uint8_t, std::uint32_t>> figures) {
    U32(static_cast<std::uint32_t>(figures.size()));
    for (const auto& [kind, first_point] : figures) U8(kind).U32(first_point);
    return *this;
  }
  struct Shape {
    std::int32_t parent, first_figure;
    std::uint8_t type;
  };
  Value& Shapes(std::initializer_list<Shape> shapes) {
    U32(static_cast<std::uint32_t>(shapes.size()));
    for (const Shape& s : shapes)
      U32(static_cast<std::uint32_t>(s.parent)).U32(static_cast<std::uint32_t>(s.first_figure)).U8(s.type);
    return *this;
  }
  Value& Segments(std::initializer_list<std::uint8_t> segments) {
    U32(static_cast<std::uint32_t>(segments.size()));
    for (std::uint8_t s : segments) U8(s);
    return *this;
  }
};

constexpr std::uint8_t kValid = 0x04, kZ = 0x01, kM = 0x02, kSinglePoint = 0x08, kSingleLine = 0x10;

std::string Read(const Bytes& b, bool geography) {
  const SpatialText r = ReadSpatialValue(ByteSpan(b.data(), b.size()), geography);
  return r.ok() ? r.text : "error: " + r.error;
}

struct Case {
  const char* what;
  Bytes bytes;
  bool geography;
  const char* wkt;
};

TEST(SpatialText, EveryKindOfShapeReadsAsWellKnownText) {
  const Case cases[] = {
      // geography::Point(47.651, -122.349, 4326): latitude stored first.
      {"geography point",
       {0xE6, 0x10, 0x00, 0x00, 0x01, 0x0C, 0x17, 0xD9, 0xCE, 0xF7, 0x53, 0xD3, 0x47, 0x40, 0x75, 0x93, 0x18, 0x04,
        0x56, 0x96, 0x5E, 0xC0},
       true, "SRID=4326;POINT (-122.349 47.651)"},
      {"geometry point", Value(0, 1, kValid | kSinglePoint).F64(5).F64(10).b, false, "SRID=0;POINT (5 10)"},
      {"point with z and m", Value(0, 1, kValid | kSinglePoint | kZ | kM).F64(1).F64(2).F64(3).F64(4).b, false,
       "SRID=0;POINT (1 2 3 4)"},
      {"point with m only", Value(0, 1, kValid | kSinglePoint | kM).F64(1).F64(2).F64(4).b, false,
       "SRID=0;POINT (1 2 NULL 4)"},
      {"single line segment", Value(0, 1, kValid | kSingleLine).F64(0).F64(1).F64(2).F64(3).b, false,
       "SRID=0;LINESTRING (0 1, 2 3)"},
      {"geography single line, latitude first", Value(4326, 1, kValid | kSingleLine).F64(1).F64(2).F64(3).F64(4).b,
       true, "SRID=4326;LINESTRING (2 1, 4 3)"},
      {"line string with z",
       Value(0, 1, kValid | kZ).Points({{0, 0}, {1, 1}, {2, 0}}).F64(7).F64(NAN).F64(9)
           .Figures({{1, 0}}).Shapes({{-1, 0, 2}}).b,
       false, "SRID=0;LINESTRING (0 0 7, 1 1 NULL, 2 0 9)"},
      {"polygon with a hole",
       Value(0, 1, kValid)
           .Points({{0, 0}, {4, 0}, {4, 4}, {0, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 1}})
           .Figures({{2, 0}, {0, 4}}).Shapes({{-1, 0, 3}}).b,
       false, "SRID=0;POLYGON ((0 0, 4 0, 4 4, 0 0), (1 1, 2 1, 2 2, 1 1))"},
      {"multipoint", Value(0, 1, kValid).Points({{1, 1}, {2, 2}}).Figures({{1, 0}, {1, 1}})
                         .Shapes({{-1, 0, 4}, {0, 0, 1}, {0, 1, 1}}).b,
       false, "SRID=0;MULTIPOINT ((1 1), (2 2))"},
      {"multilinestring", Value(0, 1, kValid).Points({{0, 0}, {1, 1}, {2, 2}, {3, 3}}).Figures({{1, 0}, {1, 2}})
                              .Shapes({{-1, 0, 5}, {0, 0, 2}, {0, 1, 2}}).b,
       false, "SRID=0;MULTILINESTRING ((0 0, 1 1), (2 2, 3 3))"},
      {"multipolygon",
       Value(0, 1, kValid).Points({{0, 0}, {1, 0}, {1, 1}, {0, 0}, {5, 5}, {6, 5}, {6, 6}, {5, 5}})
           .Figures({{2, 0}, {2, 4}}).Shapes({{-1, 0, 6}, {0, 0, 3}, {0, 1, 3}}).b,
       false, "SRID=0;MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)))"},
      {"collection with a nested collection and an empty member",
       Value(0, 1, kValid).Points({{1, 2}, {3, 4}, {5, 6}}).Figures({{1, 0}, {1, 1}})
           .Shapes({{-1, 0, 7}, {0, 0, 1}, {0, 1, 7}, {2, 1, 2}, {0, -1, 3}}).b,
       false, "SRID=0;GEOMETRYCOLLECTION (POINT (1 2), GEOMETRYCOLLECTION (LINESTRING (3 4, 5 6)), POLYGON EMPTY)"},
      {"empty point", Value(0, 1, kValid).Points({}).Figures({}).Shapes({{-1, -1, 1}}).b, false,
       "SRID=0;POINT EMPTY"},
      {"empty collection", Value(0, 1, kValid).Points({}).Figures({}).Shapes({{-1, -1, 7}}).b, false,
       "SRID=0;GEOMETRYCOLLECTION EMPTY"},
      {"circular string",
       Value(0, 2, kValid).Points({{0, 0}, {1, 1}, {2, 0}}).Figures({{2, 0}}).Shapes({{-1, 0, 8}}).b, false,
       "SRID=0;CIRCULARSTRING (0 0, 1 1, 2 0)"},
      {"compound curve of a line and an arc",
       Value(0, 2, kValid).Points({{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 0}}).Figures({{3, 0}})
           .Shapes({{-1, 0, 9}}).Segments({2, 3, 2}).b,
       false, "SRID=0;COMPOUNDCURVE ((0 0, 1 0), CIRCULARSTRING (1 0, 2 1, 3 0), (3 0, 4 0))"},
      {"compound curve of two lines in one part",
       Value(0, 2, kValid).Points({{0, 0}, {1, 0}, {2, 0}}).Figures({{3, 0}}).Shapes({{-1, 0, 9}}).Segments({2, 0}).b,
       false, "SRID=0;COMPOUNDCURVE ((0 0, 1 0, 2 0))"},
      {"curve polygon with a circle and a straight ring",
       Value(0, 2, kValid)
           .Points({{0, 0}, {4, 0}, {0, 0}, {1, 1}, {2, 1}, {1, 2}, {1, 1}})
           .Figures({{2, 0}, {1, 3}}).Shapes({{-1, 0, 10}}).b,
       false, "SRID=0;CURVEPOLYGON (CIRCULARSTRING (0 0, 4 0, 0 0), (1 1, 2 1, 1 2, 1 1))"},
      {"curve polygon with a compound ring",
       Value(0, 2, kValid).Points({{0, 0}, {2, 0}, {1, 1}, {0, 0}}).Figures({{3, 0}}).Shapes({{-1, 0, 10}})
           .Segments({3, 2}).b,
       false, "SRID=0;CURVEPOLYGON (COMPOUNDCURVE (CIRCULARSTRING (0 0, 2 0, 1 1), (1 1, 0 0)))"},
      {"full globe", Value(4326, 2, kValid).Points({}).Figures({}).Shapes({{-1, -1, 11}}).Segments({}).b, true,
       "SRID=4326;FULLGLOBE"},
      {"fractions and negative numbers keep every digit", Value(0, 1, kValid | kSinglePoint).F64(-0.1).F64(1e21).b,
       false, "SRID=0;POINT (-0.1 1e+21)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.bytes, c.geography), c.wkt) << c.what;
}

TEST(SpatialText, BrokenValuesAreRefusedWithTheirReason) {
  const struct {
    const char* what;
    Bytes bytes;
    const char* reason;
  } cases[] = {
      {"too short", {0xE6, 0x10, 0x00}, "header"},
      {"unknown version", Value(0, 3, kValid | kSinglePoint).F64(0).F64(0).b, "version"},
      {"point and line at once", Value(0, 1, kSinglePoint | kSingleLine).b, "both"},
      {"truncated single point", Value(0, 1, kSinglePoint).F64(1).b, "points"},
      {"point count past the end", Value(0, 1, kValid).U32(1000).b, "points"},
      {"figure past the points", Value(0, 1, kValid).Points({{0, 0}}).Figures({{1, 5}}).Shapes({{-1, 0, 1}}).b,
       "figure"},
      {"shape past the figures", Value(0, 1, kValid).Points({{0, 0}}).Figures({{1, 0}}).Shapes({{-1, 7, 1}}).b,
       "shape"},
      {"parent after its member",
       Value(0, 1, kValid).Points({{0, 0}}).Figures({{1, 0}}).Shapes({{-1, 0, 7}, {1, 0, 1}}).b, "parent"},
      {"unknown shape type", Value(0, 1, kValid).Points({{0, 0}}).Figures({{1, 0}}).Shapes({{-1, 0, 42}}).b,
       "unknown type"},
      {"point of two positions", Value(0, 1, kValid).Points({{0, 0}, {1, 1}}).Figures({{1, 0}}).Shapes({{-1, 0, 1}}).b,
       "positions"},
      {"line of one point", Value(0, 1, kValid).Points({{0, 0}}).Figures({{1, 0}}).Shapes({{-1, 0, 2}}).b, "fewer"},
      {"compound curve without segments",
       Value(0, 2, kValid).Points({{0, 0}, {1, 0}}).Figures({{3, 0}}).Shapes({{-1, 0, 9}}).Segments({}).b,
       "segments"},
      {"arc past the points",
       Value(0, 2, kValid).Points({{0, 0}, {1, 0}}).Figures({{3, 0}}).Shapes({{-1, 0, 9}}).Segments({3}).b, "past"},
      {"bytes after the value", Value(0, 1, kValid | kSinglePoint).F64(0).F64(0).U8(0).b, "after"},
  };
  for (const auto& c : cases) {
    const SpatialText r = ReadSpatialValue(ByteSpan(c.bytes.data(), c.bytes.size()), false);
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.what << ": " << r.error;
  }
}

TEST(SpatialText, DeeplyNestedCollectionsAreRefusedNotRecursedInto) {
  Value v(0, 1, kValid);
  v.Points({}).Figures({}).U32(1000);
  for (std::int32_t i = 0; i < 1000; ++i) v.U32(static_cast<std::uint32_t>(i - 1)).U32(0xFFFFFFFF).U8(7);
  const SpatialText r = ReadSpatialValue(ByteSpan(v.b.data(), v.b.size()), false);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("nested"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace vx
