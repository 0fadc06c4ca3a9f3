#!/usr/bin/env bash
# Installs, builds, restores an example backup into a SQLite database and
# queries it. The example is a Northwind backup of the corpus where it
# exists (the query: the five customers with the most orders), otherwise a
# small synthetic database (its tables and first rows); any backup may be
# given as the argument. The database is left in build/demo/.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
example=${1:-}
if [ -z "$example" ]; then
  for candidate in "${VEXMORA_CORPUS:-}" "$repo/../shared/corpus"; do
    if [ -n "$candidate" ] && [ -f "$candidate/nw2008_pristine_thuyluv.bak" ]; then
      example="$candidate/nw2008_pristine_thuyluv.bak"; break
    fi
  done
fi
if [ -z "$example" ]; then
  example="$repo/build/example.bak"
  ./build/tests/make_fixture example "$example"
fi
mkdir -p build/demo
database="build/demo/$(basename "${example%.*}").sqlite"
echo "== vexmora restore $example --to $database --replace"
./build/vexmora restore "$example" --to "$database" --replace
echo
has_table() { [ -n "$(sqlite3 "$database" "SELECT 1 FROM sqlite_master WHERE name = '$1'")" ]; }
if has_table dbo.Customers && has_table dbo.Orders &&
   [ -n "$(sqlite3 "$database" "SELECT 1 FROM pragma_table_info('dbo.Customers') WHERE name = 'CompanyName'")" ]; then
  query='SELECT c.CompanyName AS customer, count(*) AS orders
         FROM "dbo.Customers" c JOIN "dbo.Orders" o ON o.CustomerID = c.CustomerID
         GROUP BY c.CustomerID ORDER BY orders DESC, customer LIMIT 5;'
  echo "== the five customers with the most orders"
  echo "sqlite3 $database '$(echo "$query" | tr -s ' \n' ' ')'"
  sqlite3 -header -column "$database" "$query"
else
  echo "== tables of $database"
  sqlite3 "$database" "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'vexmora_objects' ORDER BY name" |
  while IFS= read -r table; do
    quoted=${table//\"/\"\"}
    echo
    echo "-- \"$quoted\" (first five rows)"
    sqlite3 -header -column "$database" "SELECT * FROM \"$quoted\" LIMIT 5"
  done
fi
