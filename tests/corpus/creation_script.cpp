#include "corpus/creation_script.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace vx::testing {

namespace {

struct Token {
  enum Kind { kWord, kIdent, kString, kNumber, kPunct } kind;
  std::string text;
};

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> out;
  std::size_t i = 0;
  auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' || c == '$'; };
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') { while (i < s.size() && s[i] != '\n') ++i; continue; }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const auto end = s.find("*/", i + 2);
      i = end == std::string::npos ? s.size() : end + 2;
      continue;
    }
    if (c == '"' || c == '[') {
      const char close = c == '"' ? '"' : ']';
      const auto end = s.find(close, i + 1);
      out.push_back({Token::kIdent, s.substr(i + 1, (end == std::string::npos ? s.size() : end) - i - 1)});
      i = end == std::string::npos ? s.size() : end + 1;
      continue;
    }
    if (c == '\'') {
      std::string text;
      ++i;
      while (i < s.size()) {
        if (s[i] == '\'' && i + 1 < s.size() && s[i + 1] == '\'') { text += '\''; i += 2; continue; }
        if (s[i] == '\'') { ++i; break; }
        text += s[i++];
      }
      out.push_back({Token::kString, text});
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
      out.push_back({Token::kNumber, s.substr(i, j - i)});
      i = j;
      continue;
    }
    if (word_char(c)) {
      std::size_t j = i;
      while (j < s.size() && word_char(s[j])) ++j;
      out.push_back({Token::kWord, s.substr(i, j - i)});
      i = j;
      continue;
    }
    out.push_back({Token::kPunct, std::string(1, c)});
    ++i;
  }
  return out;
}

bool IsWord(const std::vector<Token>& t, std::size_t i, const char* word) {
  return i < t.size() && t[i].kind == Token::kWord && Lower(t[i].text) == word;
}
bool IsPunct(const std::vector<Token>& t, std::size_t i, const char* p) {
  return i < t.size() && t[i].kind == Token::kPunct && t[i].text == p;
}
bool IsName(const std::vector<Token>& t, std::size_t i) {
  return i < t.size() && (t[i].kind == Token::kWord || t[i].kind == Token::kIdent);
}

// A possibly qualified name at i; returns its last part and moves i past it.
std::string ReadName(const std::vector<Token>& t, std::size_t& i) {
  std::string name;
  while (IsName(t, i)) {
    name = t[i++].text;
    if (!IsPunct(t, i, ".")) break;
    ++i;
  }
  return name;
}

ScriptColumn ReadColumn(const std::vector<Token>& t, std::size_t begin, std::size_t end) {
  ScriptColumn col;
  std::size_t i = begin;
  col.name = t[i++].text;
  if (i < end) col.type = Lower(t[i++].text);
  if (IsPunct(t, i, "(") && i + 1 < end && t[i + 1].kind == Token::kNumber) {
    const auto a = static_cast<std::uint32_t>(std::stoul(t[i + 1].text));
    col.length_argument = a;
    col.precision_argument = static_cast<std::uint8_t>(a);
    if (IsPunct(t, i + 2, ",") && i + 3 < end) col.scale_argument = static_cast<std::uint8_t>(std::stoul(t[i + 3].text));
  }
  for (; i < end; ++i) {
    if (!IsWord(t, i, "identity")) continue;
    col.identity = true;
    col.seed = 1;
    col.increment = 1;
    if (IsPunct(t, i + 1, "(") && i + 4 < end) {
      col.seed = std::stoi(t[i + 2].text);
      col.increment = std::stoi(t[i + 4].text);
    }
  }
  return col;
}

ScriptTable ReadTable(const std::vector<Token>& t, std::size_t& i) {
  ScriptTable table;
  table.name = ReadName(t, i);
  if (!IsPunct(t, i, "(")) return table;
  ++i;
  int depth = 0;
  std::size_t start = i;
  for (; i < t.size(); ++i) {
    const bool open = IsPunct(t, i, "("), close = IsPunct(t, i, ")");
    if (open) ++depth;
    if ((close && depth == 0) || (IsPunct(t, i, ",") && depth == 0)) {
      if (start < i && IsName(t, start) && !IsWord(t, start, "constraint") && !IsWord(t, start, "primary") &&
          !IsWord(t, start, "foreign") && !IsWord(t, start, "check") && !IsWord(t, start, "unique"))
        table.columns.push_back(ReadColumn(t, start, i));
      start = i + 1;
      if (close) break;
    } else if (close) {
      --depth;
    }
  }
  return table;
}

// Skips one value at i: a parenthesised group or a single token.
void SkipValue(const std::vector<Token>& t, std::size_t& i) {
  if (!IsPunct(t, i, "(")) {
    ++i;
    return;
  }
  int depth = 0;
  for (; i < t.size(); ++i) {
    if (IsPunct(t, i, "(")) ++depth;
    if (IsPunct(t, i, ")") && --depth == 0) {
      ++i;
      return;
    }
  }
}

// "(a, b DESC)" at i: the names; moves i past the closing parenthesis.
std::vector<std::string> ReadNameList(const std::vector<Token>& t, std::size_t& i) {
  std::vector<std::string> names;
  if (!IsPunct(t, i, "(")) return names;
  ++i;
  while (i < t.size() && !IsPunct(t, i, ")")) {
    if (IsName(t, i) && !IsWord(t, i, "asc") && !IsWord(t, i, "desc")) names.push_back(t[i].text);
    ++i;
  }
  ++i;
  return names;
}

// One constraint at i (after an optional CONSTRAINT name), of a column
// when `column` is given; false when i holds none.
bool ReadConstraint(const std::vector<Token>& t, std::size_t& i, const std::string& table, const std::string& column,
                    const std::string& name, CreationScript& script) {
  if (IsWord(t, i, "primary") || IsWord(t, i, "unique")) {
    ScriptIndex index;
    index.name = name;
    index.table = table;
    index.kind = IsWord(t, i, "primary") ? "primary key" : "unique";
    i += IsWord(t, i, "primary") ? 2 : 1;
    index.clustered = index.kind == "primary key";
    if (IsWord(t, i, "clustered")) index.clustered = true, ++i;
    if (IsWord(t, i, "nonclustered")) index.clustered = false, ++i;
    index.columns = column.empty() ? ReadNameList(t, i) : std::vector<std::string>{column};
    if (index.kind == "primary key")
      for (const std::string& c : index.columns) script.not_null[table].insert(c);
    script.indexes.push_back(std::move(index));
    return true;
  }
  if (IsWord(t, i, "foreign") || IsWord(t, i, "references")) {
    ScriptForeignKey key;
    key.name = name;
    key.table = table;
    if (IsWord(t, i, "foreign")) {
      i += 2;
      key.columns = ReadNameList(t, i);
    } else {
      key.columns = {column};
    }
    if (!IsWord(t, i, "references")) return true;
    ++i;
    key.referenced_table = ReadName(t, i);
    key.referenced_columns = ReadNameList(t, i);
    script.foreign_keys.push_back(std::move(key));
    return true;
  }
  if (IsWord(t, i, "check") || IsWord(t, i, "default")) {
    const bool is_check = IsWord(t, i, "check");
    ++i;
    if (is_check)
      script.checks.push_back({name, table, {}});
    else
      script.defaults.push_back({name, table, column});
    SkipValue(t, i);
    return true;
  }
  return false;
}

// The constraints, nullability and identity following a column's type, up to
// the element's end.
void ReadColumnConstraints(const std::vector<Token>& t, std::size_t i, std::size_t end, const std::string& table,
                           const std::string& column, CreationScript& script) {
  while (i < end) {
    if (IsWord(t, i, "not") && IsWord(t, i + 1, "null")) {
      script.not_null[table].insert(column);
      i += 2;
      continue;
    }
    if (IsWord(t, i, "identity")) script.not_null[table].insert(column);
    std::string name;
    if (IsWord(t, i, "constraint") && IsName(t, i + 1)) {
      name = t[i + 1].text;
      i += 2;
    }
    if (!ReadConstraint(t, i, table, column, name, script)) ++i;
  }
}

void ReadStructure(const std::vector<Token>& t, CreationScript& script) {
  std::set<std::string> not_null_types;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (IsWord(t, i, "sp_addtype") && IsName(t, i + 1) && i + 5 < t.size() && t[i + 5].kind == Token::kString &&
        Lower(t[i + 5].text) == "not null")
      not_null_types.insert(Lower(t[i + 1].text));
    if (IsWord(t, i, "create") && IsWord(t, i + 1, "table")) {
      std::size_t j = i + 2;
      const std::string table = ReadName(t, j);
      if (!IsPunct(t, j, "(")) continue;
      ++j;
      int depth = 0;
      std::size_t start = j;
      for (; j < t.size(); ++j) {
        const bool open = IsPunct(t, j, "("), close = IsPunct(t, j, ")");
        if (open) ++depth;
        if ((close && depth == 0) || (IsPunct(t, j, ",") && depth == 0)) {
          std::size_t k = start;
          if (IsWord(t, k, "constraint") && IsName(t, k + 1)) {
            const std::string name = t[k + 1].text;
            k += 2;
            ReadConstraint(t, k, table, {}, name, script);
          } else if (!ReadConstraint(t, k, table, {}, {}, script) && IsName(t, k)) {
            const std::string column = t[k].text;
            if (k + 1 < j && not_null_types.count(Lower(t[k + 1].text))) script.not_null[table].insert(column);
            ReadColumnConstraints(t, k + 1, j, table, column, script);
          }
          start = j + 1;
          if (close) break;
        } else if (close) {
          --depth;
        }
      }
      i = j;
      continue;
    }
    if (IsWord(t, i, "alter") && IsWord(t, i + 1, "table")) {
      std::size_t j = i + 2;
      const std::string table = ReadName(t, j);
      if (IsWord(t, j, "with")) j += 2;
      if (!IsWord(t, j, "add")) continue;
      ++j;
      while (IsWord(t, j, "constraint") && IsName(t, j + 1)) {
        const std::string name = t[j + 1].text;
        j += 2;
        if (!ReadConstraint(t, j, table, {}, name, script)) break;
        if (!IsPunct(t, j, ",")) break;
        ++j;
      }
      i = j - 1;
      continue;
    }
    if (IsWord(t, i, "create")) {
      std::size_t j = i + 1;
      ScriptIndex index;
      index.kind = "index";
      if (IsWord(t, j, "unique")) ++j;
      if (IsWord(t, j, "clustered")) index.clustered = true, ++j;
      if (IsWord(t, j, "nonclustered")) ++j;
      if (!IsWord(t, j, "index") || !IsName(t, j + 1)) continue;
      index.name = t[j + 1].text;
      j += 2;
      if (!IsWord(t, j, "on")) continue;
      ++j;
      index.table = ReadName(t, j);
      index.columns = ReadNameList(t, j);
      script.indexes.push_back(std::move(index));
    }
  }
}

}  // namespace

CreationScript ReadCreationScript(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::vector<Token> t = Tokenize(ss.str());
  CreationScript script;
  ReadStructure(t, script);
  for (std::size_t i = 0; i < t.size(); ++i) {
    // "NOCHECK CONSTRAINT ALL" names no constraint.
    if (IsWord(t, i, "constraint") && IsName(t, i + 1) && !IsWord(t, i + 1, "all"))
      script.named_constraints.insert(t[i + 1].text);
    if (IsWord(t, i, "sp_addtype") && IsName(t, i + 1) && IsPunct(t, i + 2, ",") && i + 3 < t.size()) {
      script.user_types.insert(t[i + 1].text);
      const std::vector<Token> base = Tokenize("x " + t[i + 3].text);
      script.user_type_bases[t[i + 1].text] = ReadColumn(base, 0, base.size());
    }
    if (!IsWord(t, i, "create")) continue;
    std::size_t j = i + 1;
    if (IsWord(t, j, "table")) {
      ++j;
      script.tables.push_back(ReadTable(t, j));
    } else if (IsWord(t, j, "view")) {
      ++j;
      script.views.insert(ReadName(t, j));
    } else if (IsWord(t, j, "procedure") || IsWord(t, j, "proc")) {
      ++j;
      script.procedures.insert(ReadName(t, j));
    } else if (IsWord(t, j, "trigger")) {
      ++j;
      script.triggers.insert(ReadName(t, j));
    }
  }
  return script;
}

StoredType StoredTypeOf(const ScriptColumn& column, const CreationScript& script) {
  if (auto it = script.user_type_bases.find(column.type); it != script.user_type_bases.end())
    return StoredTypeOf(it->second, CreationScript{});
  const std::string& t = column.type;
  const std::uint32_t n = column.length_argument;
  if (t == "int") return {56, 4, 10, 0};
  if (t == "smallint") return {52, 2, 5, 0};
  if (t == "tinyint") return {48, 1, 3, 0};
  if (t == "bigint") return {127, 8, 19, 0};
  if (t == "bit") return {104, 1, 1, 0};
  if (t == "money") return {60, 8, 19, 4};
  if (t == "smallmoney") return {122, 4, 10, 4};
  if (t == "real") return {59, 4, 24, 0};
  if (t == "float") return {62, 8, 53, 0};
  if (t == "datetime") return {61, 8, 23, 3};
  if (t == "smalldatetime") return {58, 4, 16, 0};
  if (t == "ntext") return {99, 16, 0, 0};
  if (t == "text") return {35, 16, 0, 0};
  if (t == "image") return {34, 16, 0, 0};
  if (t == "nchar") return {239, 2 * n, 0, 0};
  if (t == "nvarchar") return {231, 2 * n, 0, 0};
  if (t == "char") return {175, n, 0, 0};
  if (t == "varchar") return {167, n, 0, 0};
  if (t == "binary") return {173, n, 0, 0};
  if (t == "varbinary") return {165, n, 0, 0};
  if (t == "decimal" || t == "dec" || t == "numeric") {
    const std::uint8_t p = column.precision_argument ? column.precision_argument : 18;
    const std::uint32_t len = p <= 9 ? 5 : p <= 19 ? 9 : p <= 28 ? 13 : 17;
    return {t == "numeric" ? 108u : 106u, len, p, column.scale_argument};
  }
  return {};
}

}  // namespace vx::testing
