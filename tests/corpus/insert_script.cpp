#include "corpus/insert_script.h"

#include <cctype>
#include <fstream>
#include <iterator>

namespace vx::testing {

namespace {

struct Token {
  enum Kind { kIdent, kString, kNumber, kBinary, kPunct } kind;
  std::string text;
};

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$'; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> out;
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto number_at = [&](std::size_t p) { return p < n && (IsDigit(s[p]) || (s[p] == '.' && p + 1 < n && IsDigit(s[p + 1]))); };
  while (i < n) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      const std::size_t end = s.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
    } else if (c == '\'' || ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'')) {
      i += c == '\'' ? 1 : 2;
      std::string text;
      while (i < n) {
        if (s[i] == '\'') {
          if (i + 1 < n && s[i + 1] == '\'') {
            text += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        text += s[i++];
      }
      out.push_back({Token::kString, text});
    } else if (c == '"' || c == '[') {
      const char close = c == '"' ? '"' : ']';
      const std::size_t end = s.find(close, i + 1);
      const std::size_t stop = end == std::string::npos ? n : end;
      out.push_back({Token::kIdent, s.substr(i + 1, stop - i - 1)});
      i = stop + 1;
    } else if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
      std::size_t j = i + 2;
      while (j < n && std::isxdigit(static_cast<unsigned char>(s[j]))) ++j;
      out.push_back({Token::kBinary, s.substr(i + 2, j - i - 2)});
      i = j;
    } else if (number_at(i) || ((c == '$' || c == '-') && (number_at(i + 1) || (i + 2 < n && s[i + 1] == '$' && number_at(i + 2))))) {
      std::string text;
      while (i < n && (s[i] == '$' || s[i] == '-')) {
        if (s[i] == '-') text += '-';
        ++i;
      }
      while (i < n && (IsDigit(s[i]) || s[i] == '.')) text += s[i++];
      if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        text += s[i++];
        if (i < n && (s[i] == '+' || s[i] == '-')) text += s[i++];
        while (i < n && IsDigit(s[i])) text += s[i++];
      }
      out.push_back({Token::kNumber, text});
    } else if (IsIdentStart(c)) {
      std::size_t j = i;
      while (j < n && IsIdentChar(s[j])) ++j;
      out.push_back({Token::kIdent, s.substr(i, j - i)});
      i = j;
    } else {
      out.push_back({Token::kPunct, std::string(1, c)});
      ++i;
    }
  }
  return out;
}

bool Is(const Token& t, const char* word) {
  if (t.kind != Token::kIdent) return false;
  std::string lower;
  for (char c : t.text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == word;
}

bool IsPunct(const Token& t, char c) { return t.kind == Token::kPunct && t.text.size() == 1 && t.text[0] == c; }

}  // namespace

std::map<std::string, std::vector<ScriptInsert>> ReadScriptInserts(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::vector<Token> t = Tokenize(text);
  std::map<std::string, std::vector<ScriptInsert>> out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!Is(t[i], "insert")) continue;
    std::size_t j = i + 1;
    if (j < t.size() && Is(t[j], "into")) ++j;
    if (j >= t.size() || t[j].kind != Token::kIdent) continue;
    std::string table = t[j++].text;
    while (j + 1 < t.size() && IsPunct(t[j], '.') && t[j + 1].kind == Token::kIdent) {
      table = t[j + 1].text;
      j += 2;
    }
    ScriptInsert insert;
    bool ok = true;
    if (j < t.size() && IsPunct(t[j], '(')) {
      for (++j; j < t.size() && !IsPunct(t[j], ')'); ++j) {
        if (IsPunct(t[j], ',')) continue;
        if (t[j].kind != Token::kIdent) {
          ok = false;
          break;
        }
        insert.columns.push_back(t[j].text);
      }
      ++j;
    }
    if (!ok || j + 1 >= t.size() || !Is(t[j], "values") || !IsPunct(t[j + 1], '(')) continue;
    for (j += 2; j < t.size() && !IsPunct(t[j], ')'); ++j) {
      if (IsPunct(t[j], ',')) continue;
      ScriptLiteral v;
      switch (t[j].kind) {
        case Token::kString: v = {ScriptLiteral::kString, t[j].text}; break;
        case Token::kNumber: v = {ScriptLiteral::kNumber, t[j].text}; break;
        case Token::kBinary: v = {ScriptLiteral::kBinary, t[j].text}; break;
        default:
          if (Is(t[j], "null")) {
            v = {ScriptLiteral::kNull, ""};
          } else {
            ok = false;
          }
      }
      if (!ok) break;
      insert.values.push_back(v);
    }
    if (ok && j < t.size()) out[table].push_back(std::move(insert));
    i = j;
  }
  return out;
}

}  // namespace vx::testing
