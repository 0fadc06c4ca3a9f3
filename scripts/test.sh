#!/usr/bin/env bash
# Installs, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs
# every test (the corpus tests where the corpus folder exists) and then each
# fuzz target for a while.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
./scripts/setup.sh

if [ -z "${VEXMORA_CORPUS:-}" ]; then
  for candidate in "$repo/../shared/corpus"; do
    if [ -d "$candidate" ]; then export VEXMORA_CORPUS=$(cd "$candidate" && pwd); break; fi
  done
fi
echo "corpus: ${VEXMORA_CORPUS:-absent (corpus tests will say skipped)}"

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXMORA_SANITIZE=ON
cmake --build build-test -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-test && ctest -j"$(nproc)" --output-on-failure)

# Fuzzing: clang with libFuzzer, seeds written by the fixture builder. Each
# target runs this long (seven targets: seven minutes in all); scripts/fuzz.sh
# runs one for longer.
fuzz_seconds=${VEXMORA_FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXMORA_FUZZ=ON
cmake --build build-fuzz -j"$(nproc)"
seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
./build-test/tests/make_fixture seeds "$seeds/backup"
./build-test/tests/make_fixture page-seeds "$seeds/pages"
./build-test/tests/make_fixture value-seeds "$seeds/values"
./build-test/tests/make_fixture compressed-seeds "$seeds/compressed"
# With the corpus at hand, its smallest compressed backup seeds the container fuzzer too.
if [ -n "${VEXMORA_CORPUS:-}" ] && [ -d "$VEXMORA_CORPUS/bad" ]; then
  smallest=$(ls -S "$VEXMORA_CORPUS"/bad/*.bak 2>/dev/null | tail -n 1)
  [ -z "$smallest" ] || cp "$smallest" "$seeds/compressed/"
fi
for fuzzer in build-fuzz/tests/fuzz/fuzz_*; do
  name=$(basename "$fuzzer")
  case "$name" in
    fuzz_backup_sets) corpus="$seeds/backup" ;;
    fuzz_compressed_backup) corpus="$seeds/compressed" ;;
    fuzz_value_texts) corpus="$seeds/values" ;;
    *) corpus="$seeds/pages" ;;
  esac
  work=$(mktemp -d -p "$seeds")
  cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  echo "fuzzing $name for ${fuzz_seconds}s"
  "$fuzzer" -max_total_time="$fuzz_seconds" -max_len=1048576 -rss_limit_mb=2048 -print_final_stats=1 "$work"
done
echo "all tests passed"
