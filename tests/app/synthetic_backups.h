// Synthetic backups for the desktop-program tests: the small SQL Server 2000
// "Shop" database, and a 2008 R2 database with tables large enough to page.
#pragma once

#include <QString>
#include <cstdint>
#include <map>

namespace vx::app::testing {

class TempDir;

// The "Shop" database (tables dbo.Customers and sales.Orders, view
// dbo.BigCustomers, procedure sales.GetOrders) in `dir`; empty on failure.
QString WriteShopBackup(const TempDir& dir);

// A generated SQL Server 2008 R2 database of a few megabytes; the row count
// of every user table by its tree label ("dbo.Orders").
struct GeneratedBackup {
  QString path;
  std::map<QString, std::uint64_t> rows;
};
GeneratedBackup WriteGeneratedBackup(const TempDir& dir);

}  // namespace vx::app::testing
