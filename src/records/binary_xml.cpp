#include "records/binary_xml.h"

#include <vector>

#include "records/binary_xml_value.h"
#include "support/text.h"

namespace vx {

namespace {

enum : std::uint8_t {
  kXmlDecl = 0xFE,
  kEncoding = 0xFD,
  kDocType = 0xB4,
  kSystem = 0xB3,
  kPublic = 0xB2,
  kSubset = 0xB1,
  kElement = 0xF8,
  kEndElement = 0xF7,
  kAttribute = 0xF6,
  kEndAttributes = 0xF5,
  kPi = 0xF4,
  kComment = 0xF3,
  kCData = 0xF2,
  kCDataEnd = 0xF1,
  kNameDef = 0xF0,
  kQNameDef = 0xEF,
  kNest = 0xEC,
  kEndNest = 0xED,
  kExtension = 0xEA,
  kFlushNames = 0xE9,
};

// Ten output bytes per input byte is more than any real document needs
// (names are defined once and referenced by a byte or two); past this the
// value is taken to be built to blow up.
constexpr std::size_t kOutputPerInputByte = 64;
constexpr std::size_t kOutputFloor = 1 << 20;

struct QName {
  std::uint64_t ns = 0, prefix = 0, local = 0;
};

class Reader {
 public:
  explicit Reader(ByteSpan bytes)
      : b_(bytes), limit_(kOutputFloor + kOutputPerInputByte * bytes.size()) {}

  BinaryXmlText Run() {
    BinaryXmlText result;
    if (b_.size() < 5 || b_[0] != 0xDF || b_[1] != 0xFF) return Error("no binary xml header");
    if (b_[2] != 1 && b_[2] != 2) return Error("binary xml version " + std::to_string(b_[2]) + " is not read");
    if (b_[3] != 0xB0 || b_[4] != 0x04) return Error("text encoding other than UTF-16");
    at_ = 5;
    while (at_ < b_.size()) {
      if (!Token()) return Error(error_);
      if (out_.size() > limit_) return Error("text grows far beyond the stored value");
    }
    if (!open_.empty()) return Error("ends inside an element");
    if (start_tag_open_) return Error("ends inside a start tag");
    result.text = std::move(out_);
    return result;
  }

 private:
  BinaryXmlText Error(const std::string& why) {
    BinaryXmlText r;
    r.error = why.empty() ? "unreadable" : why;
    return r;
  }

  bool Fail(const std::string& why) {
    if (error_.empty()) error_ = why + " at offset " + std::to_string(at_);
    return false;
  }

  std::optional<std::uint64_t> Count(int max_bytes) { return ReadBinaryXmlCount(b_, at_, max_bytes); }

  // A count of UTF-16 units, then the units.
  std::optional<std::string> TextData() {
    const auto n = Count(5);
    if (!n || *n > (b_.size() - at_) / 2) return std::nullopt;
    std::string s = Utf16ToUtf8(b_.subspan(at_, static_cast<std::size_t>(*n) * 2), false);
    at_ += static_cast<std::size_t>(*n) * 2;
    return s;
  }

  const std::string* Name(std::uint64_t index) const {
    static const std::string kEmpty;
    if (index == 0) return &kEmpty;
    return index <= names_.size() ? &names_[index - 1] : nullptr;
  }

  // prefix:local; a namespace declaration is kept with "xmlns:p" (or
  // "xmlns") as its prefix and no local name.
  std::optional<std::string> QNameText(std::uint64_t index) const {
    if (index == 0 || index > qnames_.size()) return std::nullopt;
    const QName& q = qnames_[index - 1];
    const std::string* prefix = Name(q.prefix);
    const std::string* local = Name(q.local);
    if (prefix == nullptr || local == nullptr) return std::nullopt;
    if (prefix->empty()) return *local;
    if (local->empty()) return *prefix;
    return *prefix + ":" + *local;
  }

  std::optional<std::string> QNameRef() {
    const auto index = Count(5);
    if (!index) return std::nullopt;
    return QNameText(*index);
  }

  void CloseStartTag() {
    if (!start_tag_open_) return;
    out_ += '>';
    start_tag_open_ = false;
  }

  static void Escape(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#xD;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        case '\n': out += attribute ? "&#xA;" : "\n"; break;
        case '\t': out += attribute ? "&#x9;" : "\t"; break;
        default: out += c;
      }
    }
  }

  // Skips the body of an extension token, the token read (schema type
  // information of typed xml: nothing of the text).
  bool SkipExtension() {
    const auto n = Count(5);
    if (!n || *n > b_.size() - at_) return Fail("extension runs past the end");
    at_ += static_cast<std::size_t>(*n);
    return true;
  }

  // The atomic values that follow, escaped, into `out_`; type information
  // between them is passed over.
  bool Values(bool attribute) {
    bool typed_before = false;
    while (at_ < b_.size() && (IsBinaryXmlValueToken(b_[at_]) || b_[at_] == kExtension)) {
      if (b_[at_] == kExtension) {
        ++at_;
        if (!SkipExtension()) return false;
        continue;
      }
      value_.clear();
      XmlValueKind kind = XmlValueKind::kString;
      std::string why;
      if (!ReadBinaryXmlValue(b_, at_, value_, kind, [this](std::uint64_t i) { return QNameText(i); }, why))
        return Fail(why);
      const bool typed = kind == XmlValueKind::kTyped;
      if (typed && typed_before) out_ += ' ';
      typed_before = typed;
      Escape(out_, value_, attribute);
      if (out_.size() > limit_) return Fail("text grows far beyond the stored value");
    }
    return true;
  }

  bool Token() {
    const std::uint8_t token = b_[at_];
    if (IsBinaryXmlValueToken(token)) {
      // An xml value may be a fragment: text is allowed beside elements.
      CloseStartTag();
      return Values(false);
    }
    ++at_;
    switch (token) {
      case kNameDef: {
        auto name = TextData();
        if (!name) return Fail("name longer than the value");
        names_.push_back(std::move(*name));
        return true;
      }
      case kQNameDef: {
        QName q;
        const auto ns = Count(5), prefix = Count(5), local = Count(5);
        if (!ns || !prefix || !local) return Fail("qualified name runs past the end");
        q.ns = *ns;
        q.prefix = *prefix;
        q.local = *local;
        if (!Name(q.ns) || !Name(q.prefix) || !Name(q.local)) return Fail("qualified name of undefined names");
        qnames_.push_back(q);
        return true;
      }
      case kFlushNames:
        names_.clear();
        qnames_.clear();
        return true;
      case kExtension:
        return SkipExtension();
      case kElement: {
        const auto name = QNameRef();
        if (!name || name->empty()) return Fail("element of an undefined name");
        CloseStartTag();
        out_ += '<';
        out_ += *name;
        open_.push_back(*name);
        start_tag_open_ = true;
        return true;
      }
      case kAttribute: {
        if (!start_tag_open_) return Fail("attribute outside a start tag");
        const auto name = QNameRef();
        if (!name || name->empty()) return Fail("attribute of an undefined name");
        out_ += ' ';
        out_ += *name;
        out_ += "=\"";
        if (!Values(true)) return false;
        out_ += '"';
        return true;
      }
      case kEndAttributes:
        if (!start_tag_open_) return Fail("end of attributes outside a start tag");
        return true;
      case kEndElement:
        if (open_.empty()) return Fail("end of an element that is not open");
        if (start_tag_open_) {
          out_ += " />";
          start_tag_open_ = false;
        } else {
          out_ += "</";
          out_ += open_.back();
          out_ += '>';
        }
        open_.pop_back();
        return true;
      case kComment: {
        const auto text = TextData();
        if (!text) return Fail("comment runs past the end");
        CloseStartTag();
        out_ += "<!--" + *text + "-->";
        return true;
      }
      case kPi: {
        const auto target = Count(5);
        const std::string* name = target ? Name(*target) : nullptr;
        if (name == nullptr || name->empty()) return Fail("processing instruction of an undefined name");
        const auto text = TextData();
        if (!text) return Fail("processing instruction runs past the end");
        CloseStartTag();
        out_ += "<?" + *name;
        if (!text->empty()) out_ += " " + *text;
        out_ += "?>";
        return true;
      }
      case kCData: {
        const auto text = TextData();
        if (!text) return Fail("CDATA section runs past the end");
        CloseStartTag();
        out_ += "<![CDATA[" + *text + "]]>";
        return true;
      }
      case kCDataEnd:
        return true;
      case kXmlDecl: {
        // Version, an optional encoding, then standalone (0 not given,
        // 1 yes, 2 no).
        const auto version = TextData();
        if (!version || !out_.empty()) return Fail("misplaced XML declaration");
        out_ += "<?xml version=\"" + *version + "\"";
        if (at_ < b_.size() && b_[at_] == kEncoding) {
          ++at_;
          const auto encoding = TextData();
          if (!encoding) return Fail("XML declaration runs past the end");
          out_ += " encoding=\"" + *encoding + "\"";
        }
        if (at_ >= b_.size() || b_[at_] > 2) return Fail("XML declaration without its standalone byte");
        if (b_[at_] != 0) out_ += b_[at_] == 1 ? " standalone=\"yes\"" : " standalone=\"no\"";
        ++at_;
        out_ += "?>";
        return true;
      }
      case kDocType: return DocType();
      case kNest: case kEndNest: return Fail("nested binary xml is not read");
      default: return Fail("unknown token " + std::to_string(token));
    }
  }

  bool DocType() {
    const auto name = TextData();
    if (!name || !open_.empty()) return Fail("misplaced document type");
    out_ += "<!DOCTYPE " + *name;
    std::optional<std::string> system, public_id, subset;
    for (std::uint8_t part : {kSystem, kPublic, kSubset}) {
      if (at_ >= b_.size() || b_[at_] != part) continue;
      ++at_;
      auto text = TextData();
      if (!text) return Fail("document type runs past the end");
      (part == kSystem ? system : part == kPublic ? public_id : subset) = std::move(text);
    }
    if (public_id) out_ += " PUBLIC \"" + *public_id + "\" \"" + system.value_or("") + "\"";
    else if (system) out_ += " SYSTEM \"" + *system + "\"";
    if (subset) out_ += " [" + *subset + "]";
    out_ += '>';
    return true;
  }

  ByteSpan b_;
  std::size_t limit_;
  std::size_t at_ = 0;
  std::string out_;
  std::string value_;
  std::string error_;
  std::vector<std::string> names_;
  std::vector<QName> qnames_;
  std::vector<std::string> open_;  // names of the open elements
  bool start_tag_open_ = false;
};

}  // namespace

BinaryXmlText ReadBinaryXml(ByteSpan bytes) {
  // Plain UTF-16 text with its byte-order mark.
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return {Utf16ToUtf8(bytes.subspan(2), false), {}};
  return Reader(bytes).Run();
}

std::optional<std::string> BinaryXmlToText(ByteSpan bytes) {
  BinaryXmlText r = ReadBinaryXml(bytes);
  if (!r.ok()) return std::nullopt;
  return std::move(r.text);
}

}  // namespace vx
