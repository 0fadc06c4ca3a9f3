#include "corpus/restored_tables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_map>

#include "corpus/creation_script.h"
#include "corpus/insert_script.h"

namespace vx::testing {

namespace {

std::string Number(const std::string& text) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15Lg", std::strtold(text.c_str(), nullptr));
  return buf;
}

// "7/4/1996", "1996-07-04T00:00:00.000" and "1996-07-04 00:00:00" alike
// become "1996-07-04 00:00:00"; other texts come back unchanged.
std::optional<std::string> DateTime(const std::string& text) {
  int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0, used = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d/%d/%d%c", &m, &d, &y, &tail) == 3) {
    // The server's two-digit year cutoff.
    if (y < 50) y += 2000;
    else if (y < 100) y += 1900;
  } else if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &used) == 3 && used == 10) {
    if (text.size() > 10) {
      if ((text[10] != 'T' && text[10] != ' ') ||
          std::sscanf(text.c_str() + 11, "%2d:%2d:%2d%n", &hh, &mm, &ss, &used) != 3)
        return std::nullopt;
      const std::string rest = text.substr(11 + static_cast<std::size_t>(used));
      if (rest.find_first_not_of(".0") != std::string::npos) return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, hh, mm, ss);
  return std::string(buf);
}

std::string Text(const std::string& text) {
  if (auto date = DateTime(text)) return *date;
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\r' || c == '\n') continue;
    if (b < 0x80) {
      out += c;
    } else if ((b & 0xC0) != 0x80) {
      out += '?';
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One value brought to a comparable text, by the kind of the script's
// literal; a bit stores any number but 0 as 1.
std::string Canonical(const FetchedValue& value, ScriptLiteral::Kind kind, bool bit) {
  if (!value) return "<null>";
  switch (kind) {
    case ScriptLiteral::kNumber:
      if (bit) return std::strtold(value->c_str(), nullptr) != 0 ? "n:1" : "n:0";
      return "n:" + Number(*value);
    case ScriptLiteral::kBinary: return "x:" + Lower(*value);
    default: return "s:" + Text(*value);
  }
}

std::string Canonical(const ScriptLiteral& literal, bool bit) {
  if (literal.kind == ScriptLiteral::kNull) return "<null>";
  return Canonical(FetchedValue(literal.text), literal.kind, bit);
}

}  // namespace

void ExpectScriptRowsRestored(const std::filesystem::path& script, const std::vector<std::string>& tables,
                              bool exact, const FetchTable& fetch, const std::vector<ChangedValue>& changes) {
  auto inserts = ReadScriptInserts(script);
  const CreationScript created = ReadCreationScript(script);
  for (const ChangedValue& change : changes)
    for (ScriptInsert& insert : inserts[change.table]) {
      bool match = insert.values.size() > change.column && insert.values.size() >= change.key.size();
      for (std::size_t i = 0; match && i < change.key.size(); ++i) match = insert.values[i].text == change.key[i];
      if (match) insert.values[change.column].text = change.value;
    }
  for (const std::string& name : tables) {
    SCOPED_TRACE(name);
    const ScriptTable* table = nullptr;
    for (const ScriptTable& t : created.tables)
      if (t.name == name) table = &t;
    ASSERT_NE(table, nullptr) << "the script creates no table " << name;
    ASSERT_FALSE(table->columns.empty());
    const auto rows = inserts.find(name);
    if (rows == inserts.end()) {
      // A table the script leaves empty.
      bool ok = true;
      const FetchedRows fetched = fetch(name, {table->columns[0].name}, ok);
      ASSERT_TRUE(ok) << "cannot read " << name;
      if (exact) {
        EXPECT_EQ(fetched.size(), 0u) << name;
      }
      continue;
    }
    auto is_bit = [&](const std::string& column) {
      for (const ScriptColumn& c : table->columns)
        if (c.name == column) return StoredTypeOf(c, created).type_code == 104;
      return false;
    };

    // Script rows grouped by the columns they name; each group is matched
    // against the target's rows of those columns.
    std::map<std::vector<std::string>, std::vector<const ScriptInsert*>> groups;
    for (const ScriptInsert& insert : rows->second) {
      std::vector<std::string> columns = insert.columns;
      if (columns.empty()) {
        // Without a column list an identity column takes no value.
        const bool skip_identity = insert.values.size() < table->columns.size();
        for (const ScriptColumn& c : table->columns)
          if (!(skip_identity && c.identity) && columns.size() < insert.values.size()) columns.push_back(c.name);
      }
      ASSERT_EQ(columns.size(), insert.values.size());
      groups[columns].push_back(&insert);
    }
    std::size_t total = 0;
    for (const auto& [columns, group] : groups) {
      bool ok = true;
      const FetchedRows fetched = fetch(name, columns, ok);
      ASSERT_TRUE(ok) << "cannot read " << name;
      total = fetched.size();
      // Each column compares as the kind of its first non-NULL literal.
      std::vector<ScriptLiteral::Kind> kinds(columns.size(), ScriptLiteral::kString);
      std::vector<bool> known(columns.size(), false);
      for (const ScriptInsert* insert : group)
        for (std::size_t i = 0; i < columns.size(); ++i)
          if (!known[i] && insert->values[i].kind != ScriptLiteral::kNull) {
            kinds[i] = insert->values[i].kind;
            known[i] = true;
          }
      std::vector<bool> bits;
      for (const std::string& c : columns) bits.push_back(is_bit(c));
      std::unordered_multimap<std::string, bool> index;
      for (const auto& row : fetched) {
        std::string key;
        for (std::size_t i = 0; i < row.size() && i < kinds.size(); ++i)
          key += Canonical(row[i], kinds[i], bits[i]) + '\x1f';
        index.emplace(key, false);
      }
      for (const ScriptInsert* insert : group) {
        std::string key;
        for (std::size_t i = 0; i < insert->values.size(); ++i) key += Canonical(insert->values[i], bits[i]) + '\x1f';
        auto [lo, hi] = index.equal_range(key);
        while (lo != hi && lo->second) ++lo;
        if (lo == hi) {
          ADD_FAILURE() << name << ": no restored row matches the script row " << key.substr(0, 300);
          continue;
        }
        lo->second = true;
      }
    }
    if (exact) {
      EXPECT_EQ(total, rows->second.size()) << name;
    }
  }
}

}  // namespace vx::testing
