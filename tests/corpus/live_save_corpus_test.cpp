// A live save of a real Northwind backup into the TDS test server: what the
// server receives, in which order, and whether the rows it got are the
// sample's rows.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "cli/run_cli.h"
#include "corpus/corpus_dir.h"
#include "support/text.h"
#include "writers/ado_database.h"
#include "writers/insert_reader.h"
#include "writers/tds_test_server.h"
#include "writers/writer_test_support.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::TdsTestServer;

// In the object tree's order.
const char* const kNorthwindTables[] = {"Categories", "CustomerCustomerDemo", "CustomerDemographics", "Customers",
                                        "Employees", "EmployeeTerritories", "Order Details", "Orders",
                                        "Products", "Region", "Shippers", "Suppliers", "Territories"};

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string HexOf(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "0x";
  for (std::uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// The statement of an RPC with its @Pn markers replaced by literals of the
// values that were streamed for them.
std::string WithLiterals(const TdsTestServer::Rpc& rpc) {
  std::string text = rpc.params[0].Text();
  for (std::size_t n = rpc.params.size() - 2; n >= 1; --n) {
    const TdsTestServer::RpcParam& p = rpc.params[n + 1];
    std::string literal = "NULL";
    if (!p.is_null && (p.type == 0xE7 || p.type == 0x63)) {
      literal = "N'";
      for (char c : p.Text()) {
        literal.push_back(c);
        if (c == '\'') literal.push_back('\'');
      }
      literal += "'";
    } else if (!p.is_null) {
      literal = HexOf(p.value);
    }
    const std::string marker = "@P" + std::to_string(n);
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + literal.size()))
      text.replace(at, marker.size(), literal);
  }
  return text;
}

std::map<std::string, std::vector<std::string>> Group(const std::vector<testing::InsertedRow>& rows) {
  std::map<std::string, std::vector<std::string>> tables;
  for (const testing::InsertedRow& row : rows) {
    std::string text;
    for (const testing::CanonicalValue& v : row.values) text += testing::ValueText(v) + " | ";
    tables[row.table].push_back(text);
  }
  for (auto& [name, list] : tables) std::sort(list.begin(), list.end());
  return tables;
}

TEST(LiveSaveCorpusTest, PristineNorthwindArrivesInSavingOrderWithItsRowsAndPictures) {
  VX_REQUIRE_CORPUS(corpus);
  if (!FreeTdsDriverVersion("FreeTDS")) GTEST_SKIP() << "skipped: the FreeTDS ODBC driver is not installed";
  TdsTestServer server;
  ::setenv("VEXMORA_PASSWORD", "secret", 1);
  const auto result = testing::RunCli({"save", (corpus / "nw2008_pristine_thuyluv.bak").string(), "--server",
                                       "127.0.0.1", "--port", std::to_string(server.Port()), "--database",
                                       "Northwind", "--user", "sa"});
  ::unsetenv("VEXMORA_PASSWORD");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "Saving done successfully...\n");
  // Nothing on stderr but the summary.
  EXPECT_EQ(result.err.rfind("complete: ", 0), 0u) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;

  // Tables (schema, then rows), then keys, constraints, indexes, foreign keys
  // and identity reseeds, then the stored texts; no user data types in this
  // database.
  const std::vector<std::string> statements = server.Statements();
  std::vector<std::string> created;
  int phase = 0;
  std::size_t stored_texts = 0;
  for (const std::string& s : statements) {
    EXPECT_EQ(s.find("BULK INSERT"), std::string::npos) << s.substr(0, 200);
    const std::string lower = Lower(s);
    int kind = 2;
    if (s.rfind(" CREATE TABLE [dbo].[", 0) == 0) {
      kind = 0;
      created.push_back(s.substr(21, s.find("](") - 21));
    } else if (s.find("INSERT INTO [dbo].[") != std::string::npos) {
      kind = 0;
      const std::string table = s.substr(s.find("INSERT INTO [dbo].[") + 19);
      ASSERT_FALSE(created.empty()) << s.substr(0, 200);
      EXPECT_EQ(table.rfind(created.back() + "]", 0), 0u) << "rows of another table than " << created.back();
    } else if (s.rfind("ALTER TABLE ", 0) == 0 || s.rfind("CREATE NONCLUSTERED INDEX ", 0) == 0 ||
               s.rfind("DBCC CHECKIDENT ", 0) == 0) {
      kind = 1;
    } else {
      ++stored_texts;
    }
    EXPECT_GE(kind, phase) << s.substr(0, 200);
    phase = std::max(phase, kind);
  }
  EXPECT_EQ(created, std::vector<std::string>(std::begin(kNorthwindTables), std::end(kNorthwindTables)));
  EXPECT_GE(stored_texts, 20u);

  // Pictures, photos and long texts were sent as statement parameters.
  std::string rows_script;
  std::map<std::string, std::size_t> streamed;
  for (const TdsTestServer::Rpc& rpc : server.Rpcs()) {
    ASSERT_GE(rpc.params.size(), 3u);
    const std::string text = rpc.params[0].Text();
    const auto at = text.find("INSERT INTO [dbo].[");
    if (at != std::string::npos) ++streamed[text.substr(at + 19, text.find(']', at + 19) - at - 19)];
    rows_script += WithLiterals(rpc) + "\r\nGO\r\n";
  }
  EXPECT_EQ(streamed["Categories"], 8u);
  EXPECT_EQ(streamed["Employees"], 9u);
  for (const std::string& s : server.Batches())
    if (s.find("INSERT INTO") != std::string::npos) rows_script += s + "\r\nGO\r\n";

  const auto mine = Group(testing::ReadInserts(rows_script));
  const auto truth = Group(testing::ReadInserts(testing::ReadBytes(corpus / "truth" / "instnwnd.sql")));
  ASSERT_FALSE(truth.empty());
  for (const auto& [table, rows] : truth) {
    const auto it = mine.find(table);
    ASSERT_NE(it, mine.end()) << table;
    EXPECT_TRUE(it->second == rows) << table << ": " << it->second.size() << " rows sent, " << rows.size()
                                    << " in the sample";
  }
}

}  // namespace
}  // namespace vx
