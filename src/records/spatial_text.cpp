#include "records/spatial_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vx {

namespace {

enum Property : std::uint8_t {
  kHasZ = 0x01,
  kHasM = 0x02,
  kSinglePoint = 0x08,
  kSingleLine = 0x10,
};

enum ShapeType : std::uint8_t {
  kPoint = 1,
  kLineString = 2,
  kPolygon = 3,
  kMultiPoint = 4,
  kMultiLineString = 5,
  kMultiPolygon = 6,
  kCollection = 7,
  kCircularString = 8,
  kCompoundCurve = 9,
  kCurvePolygon = 10,
  kFullGlobe = 11,
};

// Figure kinds of the version 2 form (version 1 says only ring or stroke).
enum FigureKind : std::uint8_t { kFigureLine = 1, kFigureArc = 2, kFigureComposite = 3 };
// Segments of a composite figure: a new part starts at each "first".
enum Segment : std::uint8_t { kLine = 0, kArc = 1, kFirstLine = 2, kFirstArc = 3 };

constexpr int kMaxNesting = 64;

struct Figure {
  std::uint8_t kind = 0;
  std::uint32_t first_point = 0;
};

struct Shape {
  std::int32_t parent = -1;
  std::int32_t first_figure = -1;
  std::uint8_t type = 0;
};

class Reader {
 public:
  Reader(ByteSpan b, bool geography) : b_(b), geography_(geography) {}

  SpatialText Run() {
    SpatialText r;
    if (!Parse()) {
      r.error = error_;
      return r;
    }
    r.text = "SRID=" + std::to_string(srid_) + ";";
    if (!WriteShape(0, r.text, 0, true)) {
      r.text.clear();
      r.error = error_;
    }
    return r;
  }

 private:
  bool Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
  }

  bool Take(std::size_t n) {
    if (b_.size() - at_ < n) return false;
    at_ += n;
    return true;
  }

  // A count of items of `item_size` bytes that must all be in the value.
  bool CountOf(std::size_t item_size, std::uint32_t& count, const char* what) {
    const auto n = ReadLE<std::uint32_t>(b_, at_);
    if (!n || !Take(4) || *n > (b_.size() - at_) / item_size) return Fail(std::string(what) + " run past the end");
    count = *n;
    return true;
  }

  bool Parse() {
    const auto srid = ReadLE<std::int32_t>(b_, 0);
    if (!srid || b_.size() < 6) return Fail("shorter than its header");
    srid_ = *srid;
    version_ = b_[4];
    props_ = b_[5];
    at_ = 6;
    if (version_ != 1 && version_ != 2) return Fail("serialisation version " + std::to_string(version_) + " is not read");
    if ((props_ & kSinglePoint) && (props_ & kSingleLine)) return Fail("both a single point and a single line");
    std::uint32_t points = 0;
    if (props_ & kSinglePoint) {
      points = 1;
    } else if (props_ & kSingleLine) {
      points = 2;
    } else if (!CountOf(16, points, "points")) {
      return false;
    }
    const std::size_t values = std::size_t{points} * (2 + ((props_ & kHasZ) ? 1 : 0) + ((props_ & kHasM) ? 1 : 0));
    if (values > (b_.size() - at_) / 8) return Fail("points run past the end");
    xy_at_ = at_;
    z_at_ = xy_at_ + std::size_t{points} * 16;
    m_at_ = z_at_ + ((props_ & kHasZ) ? std::size_t{points} * 8 : 0);
    at_ += values * 8;
    points_ = points;
    if (props_ & (kSinglePoint | kSingleLine)) {
      figures_.push_back({kFigureLine, 0});
      shapes_.push_back({-1, 0, (props_ & kSinglePoint) ? kPoint : kLineString});
    } else {
      std::uint32_t count = 0;
      if (!CountOf(5, count, "figures")) return false;
      for (std::uint32_t i = 0; i < count; ++i, at_ += 5) {
        const Figure f{b_[at_], U32(b_, at_ + 1)};
        if (f.first_point > points || (!figures_.empty() && f.first_point < figures_.back().first_point))
          return Fail("figure " + std::to_string(i) + " starts at no point of the value");
        figures_.push_back(f);
      }
      if (!CountOf(9, count, "shapes")) return false;
      for (std::uint32_t i = 0; i < count; ++i, at_ += 9) {
        const Shape s{I32(b_, at_), I32(b_, at_ + 4), b_[at_ + 8]};
        const bool parent_ok = i == 0 ? s.parent == -1 : s.parent >= 0 && static_cast<std::uint32_t>(s.parent) < i;
        if (!parent_ok) return Fail("shape " + std::to_string(i) + " has no parent before it");
        if (s.first_figure < -1 || (s.first_figure >= 0 && static_cast<std::uint32_t>(s.first_figure) > figures_.size()))
          return Fail("shape " + std::to_string(i) + " starts at no figure of the value");
        shapes_.push_back(s);
      }
      if (shapes_.empty()) return Fail("no shapes");
      if (version_ == 2 && at_ < b_.size()) {
        if (!CountOf(1, count, "segments")) return false;
        segments_.assign(b_.begin() + static_cast<std::ptrdiff_t>(at_), b_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
        at_ += count;
      }
    }
    if (at_ != b_.size()) return Fail("bytes after the last part");
    children_.resize(shapes_.size());
    for (std::size_t i = 1; i < shapes_.size(); ++i) children_[static_cast<std::size_t>(shapes_[i].parent)].push_back(i);
    return true;
  }

  double Coordinate(std::size_t at) const { return std::bit_cast<double>(U64(b_, at)); }

  static void Number(std::string& out, double v) {
    if (std::isnan(v)) {
      out += "NULL";
      return;
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  }

  void WritePoint(std::string& out, std::uint32_t i) const {
    const double first = Coordinate(xy_at_ + std::size_t{i} * 16), second = Coordinate(xy_at_ + std::size_t{i} * 16 + 8);
    Number(out, geography_ ? second : first);
    out += ' ';
    Number(out, geography_ ? first : second);
    if (props_ & (kHasZ | kHasM)) {
      out += ' ';
      Number(out, (props_ & kHasZ) ? Coordinate(z_at_ + std::size_t{i} * 8) : NAN);
    }
    if (props_ & kHasM) {
      out += ' ';
      Number(out, Coordinate(m_at_ + std::size_t{i} * 8));
    }
  }

  // "(x y, x y, …)" of points [from, to).
  void WritePoints(std::string& out, std::uint32_t from, std::uint32_t to) const {
    out += '(';
    for (std::uint32_t i = from; i < to; ++i) {
      if (i > from) out += ", ";
      WritePoint(out, i);
    }
    out += ')';
  }

  // The figures of a shape that has its own (no child shapes).
  std::pair<std::size_t, std::size_t> FiguresOf(std::size_t shape) const {
    const auto first = static_cast<std::size_t>(shapes_[shape].first_figure);
    std::size_t end = figures_.size();
    for (std::size_t next = shape + 1; next < shapes_.size(); ++next) {
      if (shapes_[next].first_figure >= 0) {
        end = static_cast<std::size_t>(shapes_[next].first_figure);
        break;
      }
    }
    return {first, std::max(first, end)};
  }

  std::pair<std::uint32_t, std::uint32_t> PointsOf(std::size_t figure) const {
    const std::uint32_t end = figure + 1 < figures_.size() ? figures_[figure + 1].first_point : points_;
    return {figures_[figure].first_point, end};
  }

  static const char* TypeName(std::uint8_t type) {
    switch (type) {
      case kPoint: return "POINT";
      case kLineString: return "LINESTRING";
      case kPolygon: return "POLYGON";
      case kMultiPoint: return "MULTIPOINT";
      case kMultiLineString: return "MULTILINESTRING";
      case kMultiPolygon: return "MULTIPOLYGON";
      case kCollection: return "GEOMETRYCOLLECTION";
      case kCircularString: return "CIRCULARSTRING";
      case kCompoundCurve: return "COMPOUNDCURVE";
      case kCurvePolygon: return "CURVEPOLYGON";
      case kFullGlobe: return "FULLGLOBE";
      default: return nullptr;
    }
  }

  // A compound curve: its parts, each a run of lines or of arcs, sharing
  // their end points.
  bool WriteCompound(std::string& out, std::uint32_t from, std::uint32_t to) {
    out += '(';
    std::uint32_t at = from;
    bool first_part = true;
    while (at + 1 < to) {
      if (segment_ >= segments_.size()) return Fail("compound curve without its segments");
      const std::uint8_t kind = segments_[segment_];
      if (kind != kFirstLine && kind != kFirstArc) return Fail("compound curve part without its first segment");
      const bool arc = kind == kFirstArc;
      std::uint32_t end = at;
      do {
        end += arc ? 2 : 1;
        ++segment_;
      } while (segment_ < segments_.size() && segments_[segment_] == (arc ? kArc : kLine) && end + 1 < to);
      if (end >= to) return Fail("compound curve segments run past its points");
      if (!first_part) out += ", ";
      first_part = false;
      if (arc) out += "CIRCULARSTRING ";
      WritePoints(out, at, end + 1);
      at = end;
    }
    if (first_part || at + 1 != to) return Fail("compound curve of too few points");
    out += ')';
    return true;
  }

  // A ring or line of a (curve) polygon or compound curve by its figure kind.
  bool WriteFigure(std::string& out, std::size_t figure, bool curves) {
    const auto [from, to] = PointsOf(figure);
    if (from == to) return Fail("figure " + std::to_string(figure) + " has no points");
    const std::uint8_t kind = version_ == 2 ? figures_[figure].kind : std::uint8_t{kFigureLine};
    if (!curves || kind == kFigureLine || version_ == 1) {
      WritePoints(out, from, to);
    } else if (kind == kFigureArc) {
      out += "CIRCULARSTRING ";
      WritePoints(out, from, to);
    } else if (kind == kFigureComposite) {
      out += "COMPOUNDCURVE ";
      return WriteCompound(out, from, to);
    } else {
      return Fail("figure " + std::to_string(figure) + " of unknown kind " + std::to_string(kind));
    }
    return true;
  }

  bool WriteShape(std::size_t shape, std::string& out, int depth, bool tagged) {
    if (depth > kMaxNesting) return Fail("collections nested too deep");
    const Shape& s = shapes_[shape];
    const char* name = TypeName(s.type);
    if (name == nullptr) return Fail("shape " + std::to_string(shape) + " of unknown type " + std::to_string(s.type));
    if (tagged) out += name;
    if (s.type == kFullGlobe) return true;
    const bool collection = s.type == kMultiPoint || s.type == kMultiLineString || s.type == kMultiPolygon ||
                            s.type == kCollection;
    if (collection) {
      if (children_[shape].empty()) {
        out += tagged ? " EMPTY" : "EMPTY";
        return true;
      }
      out += tagged ? " (" : "(";
      bool first = true;
      for (std::size_t child : children_[shape]) {
        if (!first) out += ", ";
        first = false;
        // Members of a multi-type are written without their type name.
        if (!WriteShape(child, out, depth + 1, s.type == kCollection)) return false;
      }
      out += ')';
      return true;
    }
    if (!children_[shape].empty()) return Fail("shape " + std::to_string(shape) + " is not a collection but has members");
    if (tagged) out += ' ';
    if (s.first_figure < 0) {
      out += "EMPTY";
      return true;
    }
    const auto [first, end] = FiguresOf(shape);
    const std::size_t count = end - first;
    switch (s.type) {
      case kPoint: {
        if (count != 1) return Fail("point of " + std::to_string(count) + " figures");
        const auto [from, to] = PointsOf(first);
        if (to - from != 1) return Fail("point of " + std::to_string(to - from) + " positions");
        WritePoints(out, from, to);
        return true;
      }
      case kLineString: case kCircularString: {
        if (count != 1) return Fail("line of " + std::to_string(count) + " figures");
        const auto [from, to] = PointsOf(first);
        if (to - from < 2) return Fail("line of fewer than two points");
        WritePoints(out, from, to);
        return true;
      }
      case kCompoundCurve: {
        if (count != 1) return Fail("compound curve of " + std::to_string(count) + " figures");
        const auto [from, to] = PointsOf(first);
        return WriteCompound(out, from, to);
      }
      default: {  // polygon and curve polygon: their rings
        if (count == 0) return Fail("polygon without rings");
        out += '(';
        for (std::size_t f = first; f < end; ++f) {
          if (f > first) out += ", ";
          if (!WriteFigure(out, f, s.type == kCurvePolygon)) return false;
        }
        out += ')';
        return true;
      }
    }
  }

  ByteSpan b_;
  bool geography_;
  std::size_t at_ = 0;
  std::int32_t srid_ = 0;
  std::uint8_t version_ = 0, props_ = 0;
  std::uint32_t points_ = 0;
  std::size_t xy_at_ = 0, z_at_ = 0, m_at_ = 0;
  std::vector<Figure> figures_;
  std::vector<Shape> shapes_;
  std::vector<std::vector<std::size_t>> children_;
  std::vector<std::uint8_t> segments_;
  std::size_t segment_ = 0;
  std::string error_;
};

}  // namespace

SpatialText ReadSpatialValue(ByteSpan bytes, bool geography) { return Reader(bytes, geography).Run(); }

}  // namespace vx
