// A synthetic database for the benchmark: a few large user tables over the
// common column types (with text and image values kept on LOB pages), many
// small tables and other catalogued objects, and system tables real enough
// for the catalogue to derive every table's columns. Pages are produced in
// page order and handed to a sink one at a time, so any size fits in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vx::bench {

struct DatabaseOptions {
  int family = 2;                          // 0 SQL Server 2000, 1 2005, 2 2008 and later
  std::uint64_t target_bytes = 64u << 20;  // approximate size of the data pages
  std::uint32_t small_tables = 300;        // one-page tables
  std::uint32_t other_objects = 2000;      // views, procedures, functions, constraints
};

// What was written for one user table (the figures an export must match).
struct TableSummary {
  std::string schema;
  std::string name;
  std::uint32_t object_id = 0;
  std::uint64_t rows = 0;
  std::uint64_t data_pages = 0;
  std::uint64_t lob_pages = 0;
};

struct DatabaseSummary {
  std::vector<TableSummary> tables;
  std::uint64_t pages = 0;          // pages of the database (first stream)
  std::uint64_t catalogued_objects = 0;
  std::string error;  // why the generation stopped, when it did
};

// Receives each page (8192 bytes) in page-id order, starting at page 0.
using PageSink = std::function<bool(const std::uint8_t* page)>;

// Produces the database's pages. Returns false when the sink refused a page.
bool GenerateDatabase(const DatabaseOptions& options, const PageSink& sink, DatabaseSummary& summary);

// The first 16 pages again (file header, PFS, GAM, SGAM, boot page), as
// later server versions re-send them in a second data stream.
bool GenerateHeaderPages(const DatabaseOptions& options, const PageSink& sink);

// A small generated database as a whole backup file at `path` (one set
// of one stream, built in memory: for tests); false when it could not be
// made or written.
bool WriteSmallBackup(const std::string& path, const DatabaseOptions& options, DatabaseSummary& summary);

}  // namespace vx::bench
