#!/usr/bin/env bash
# Installs, builds, and shows what an example backup holds: its backup sets,
# its user tables with their row counts, and the first rows of one table. The
# example is a Northwind backup of the corpus where it exists, otherwise a
# small synthetic database; any backup may be given as the argument.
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
table=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== vexmora sets $example"
./build/vexmora sets "$example"
echo
echo "== user tables (label, type, id, parent, rows)"
./build/vexmora objects "$example" | awk -F'\t' '$2 == "U "' > "$work/tables"
cat "$work/tables"
if [ -z "$table" ]; then
  # Customers where there is one, otherwise the first table that has rows.
  table=$(awk -F'\t' '$1 == "dbo.Customers" { print $1; exit }' "$work/tables")
  [ -n "$table" ] || table=$(awk -F'\t' '$5 != "-" && $5 > 0 { print $1; exit }' "$work/tables")
fi
if [ -n "$table" ]; then
  echo
  echo "== vexmora export $example $table (header and first ten rows)"
  ./build/vexmora export "$example" "$table" > "$work/rows.csv"
  head -n 11 "$work/rows.csv"
fi
