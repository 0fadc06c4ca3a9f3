#include "writers/insert_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vx::testing {
namespace {

class Reader {
 public:
  explicit Reader(const std::string& s) : s_(s) {}

  std::vector<InsertedRow> All() {
    std::vector<InsertedRow> rows;
    while (p_ < s_.size()) {
      SkipSpace();
      if (p_ >= s_.size()) break;
      if (s_[p_] == '\'') {
        QuotedText();
        continue;
      }
      if (s_.compare(p_, 2, "--") == 0) {
        p_ = std::min(s_.size(), s_.find('\n', p_));
        continue;
      }
      if (s_.compare(p_, 2, "/*") == 0) {
        p_ = std::min(s_.size(), s_.find("*/", p_));
        continue;
      }
      if (Keyword("BULK INSERT")) {
        BulkInsert();
        continue;
      }
      if (Keyword("INSERT")) {
        if (auto row = Insert()) rows.push_back(std::move(*row));
        continue;
      }
      ++p_;
    }
    return rows;
  }

 private:
  bool AtWordStart() const { return p_ == 0 || !(std::isalnum(static_cast<unsigned char>(s_[p_ - 1])) || s_[p_ - 1] == '_'); }

  bool Keyword(const char* word) {
    std::size_t n = 0;
    while (word[n]) ++n;
    if (!AtWordStart() || p_ + n > s_.size()) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (std::toupper(static_cast<unsigned char>(s_[p_ + i])) != word[i]) return false;
    if (p_ + n < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_ + n])) || s_[p_ + n] == '_')) return false;
    p_ += n;
    return true;
  }

  void SkipSpace() {
    while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
  }

  std::string QuotedText() {
    std::string out;
    ++p_;
    while (p_ < s_.size()) {
      if (s_[p_] == '\'') {
        if (p_ + 1 < s_.size() && s_[p_ + 1] == '\'') {
          out.push_back('\'');
          p_ += 2;
          continue;
        }
        ++p_;
        break;
      }
      out.push_back(s_[p_++]);
    }
    return out;
  }

  std::string Delimited(char close) {
    std::string out;
    ++p_;
    while (p_ < s_.size()) {
      if (s_[p_] == close) {
        if (close == ']' && p_ + 1 < s_.size() && s_[p_ + 1] == ']') {
          out.push_back(']');
          p_ += 2;
          continue;
        }
        ++p_;
        break;
      }
      out.push_back(s_[p_++]);
    }
    return out;
  }

  // A possibly qualified name; answers its last part.
  std::string Name() {
    std::string last;
    for (;;) {
      SkipSpace();
      if (p_ >= s_.size()) break;
      if (s_[p_] == '"') last = Delimited('"');
      else if (s_[p_] == '[') last = Delimited(']');
      else {
        last.clear();
        while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) || s_[p_] == '_')) last.push_back(s_[p_++]);
      }
      if (p_ < s_.size() && s_[p_] == '.') {
        ++p_;
        continue;
      }
      break;
    }
    return last;
  }

  void BulkInsert() {
    const std::string table = Name();
    SkipSpace();
    if (!Keyword("FROM")) return;
    SkipSpace();
    if (p_ < s_.size() && s_[p_] == '\'') bulk_files_[table] = QuotedText();
  }

  static std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  static CanonicalValue Text(std::string text) {
    int m = 0, d = 0, y = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%d/%d/%d%c", &m, &d, &y, &tail) == 3) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
      return "s:" + std::string(buf);
    }
    if (text.size() == 23 && text[4] == '-' && text.compare(10, 13, "T00:00:00.000") == 0) text.resize(10);
    // Line breaks are left out: the published script and the databases
    // built from its other editions differ in them (an address line).
    std::erase(text, '\r');
    std::erase(text, '\n');
    return "s:" + Trimmed(std::move(text));
  }

  static CanonicalValue Number(const std::string& text) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15Lg", std::strtold(text.c_str(), nullptr));
    return "n:" + std::string(buf);
  }

  std::optional<CanonicalValue> Value() {
    SkipSpace();
    if (p_ >= s_.size()) return std::nullopt;
    const char c = s_[p_];
    if ((c == 'N' || c == 'n') && p_ + 1 < s_.size() && s_[p_ + 1] == '\'') {
      ++p_;
      return Text(QuotedText());
    }
    if (c == '\'') return Text(QuotedText());
    if (c == '0' && p_ + 1 < s_.size() && (s_[p_ + 1] == 'x' || s_[p_ + 1] == 'X')) {
      p_ += 2;
      std::string hex;
      while (p_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[p_])))
        hex.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(s_[p_++]))));
      return CanonicalValue("x:" + hex);
    }
    if (c == '-' || c == '+' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
      std::string number;
      while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) || s_[p_] == '.' || s_[p_] == '-' || s_[p_] == '+'))
        number.push_back(s_[p_++]);
      return Number(number);
    }
    if (Keyword("NULL")) return CanonicalValue();
    if (Keyword("CAST")) {  // CAST(<literal> AS type)
      SkipSpace();
      ++p_;
      auto inner = Value();
      while (p_ < s_.size() && s_[p_] != ')') ++p_;
      ++p_;
      return inner;
    }
    if (c == '(') {  // (CAST('' AS ...) + 'a' + CHAR(13) ...)
      ++p_;
      std::string text;
      for (;;) {
        SkipSpace();
        if (p_ >= s_.size()) break;
        if (s_[p_] == ')') {
          ++p_;
          break;
        }
        if (s_[p_] == '+') {
          ++p_;
          continue;
        }
        if (Keyword("NCHAR") || Keyword("CHAR")) {
          SkipSpace();
          ++p_;
          text.push_back(static_cast<char>(std::atoi(s_.c_str() + p_)));
          while (p_ < s_.size() && s_[p_] != ')') ++p_;
          ++p_;
          continue;
        }
        auto piece = Value();
        if (!piece) break;
        if (*piece && piece->value().size() >= 2) text += piece->value().substr(2);
      }
      return Text(text);
    }
    if (c == '[') {  // [temp].BulkData
      const std::string temp = Delimited(']');
      if (s_.compare(p_, 9, ".BulkData") == 0) p_ += 9;
      const auto file = bulk_files_.find(temp);
      auto hex = file == bulk_files_.end() ? std::nullopt : BulkFileHex(file->second);
      return hex ? CanonicalValue("x:" + *hex) : CanonicalValue();
    }
    return std::nullopt;
  }

  std::optional<InsertedRow> Insert() {
    InsertedRow row;
    SkipSpace();
    Keyword("INTO");
    row.table = Name();
    SkipSpace();
    if (p_ < s_.size() && s_[p_] == '(') {
      ++p_;
      for (;;) {
        SkipSpace();
        if (p_ >= s_.size()) return std::nullopt;
        if (s_[p_] == ')') {
          ++p_;
          break;
        }
        if (s_[p_] == ',') {
          ++p_;
          continue;
        }
        row.columns.push_back(Name());
      }
    }
    SkipSpace();
    bool select = false;
    if (Keyword("VALUES")) {
      SkipSpace();
      if (p_ >= s_.size() || s_[p_] != '(') return std::nullopt;
      ++p_;
    } else if (Keyword("SELECT")) {
      select = true;
    } else {
      return std::nullopt;
    }
    for (;;) {
      auto value = Value();
      if (!value) return std::nullopt;
      row.values.push_back(*value);
      while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
      if (p_ < s_.size() && s_[p_] == ',') {
        ++p_;
        continue;
      }
      if (!select) {
        SkipSpace();
        if (p_ < s_.size() && s_[p_] == ')') ++p_;
      }
      break;
    }
    return row;
  }

  const std::string& s_;
  std::size_t p_ = 0;
  std::map<std::string, std::string> bulk_files_;
};

}  // namespace

std::vector<InsertedRow> ReadInserts(const std::string& script) { return Reader(script).All(); }

std::optional<std::string> BulkFileHex(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 4) return std::nullopt;
  static const char* kDigits = "0123456789abcdef";
  std::string hex;
  hex.reserve((bytes.size() - 4) * 2);
  for (std::size_t i = 4; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

std::string ValueText(const CanonicalValue& value) { return value ? *value : std::string("NULL"); }

}  // namespace vx::testing
