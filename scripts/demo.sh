#!/usr/bin/env bash
# Installs, builds, and lists the backup sets of an example backup: a real
# one from the corpus where it exists, otherwise a synthetic one.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
example=${1:-}
if [ -z "$example" ]; then
  for candidate in "${VEXMORA_CORPUS:-}" "$repo/../shared/corpus" /work/shared/corpus; do
    if [ -n "$candidate" ] && [ -f "$candidate/nw2008_pristine_thuyluv.bak" ]; then
      example="$candidate/nw2008_pristine_thuyluv.bak"; break
    fi
  done
fi
if [ -z "$example" ]; then
  example="$repo/build/example.bak"
  ./build/tests/make_fixture example "$example"
fi
echo "== vexmora sets $example"
./build/vexmora sets "$example"
