#!/usr/bin/env bash
# Runs one fuzz target for a long while, on a corpus kept between runs in
# build-fuzz/corpus/TARGET (seeded as scripts/test.sh seeds it), and prints
# libFuzzer's final statistics: executions, edges covered ("cov"), features.
# A crashing input is kept in build-fuzz/artifacts/TARGET/.
#
#   scripts/fuzz.sh TARGET SECONDS      e.g. scripts/fuzz.sh fuzz_row_decoder 600
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
if [ $# -ne 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS (targets: tests/fuzz/fuzz_*.cpp)" >&2
  exit 2
fi
target=$1 seconds=$2
if [ ! -f "tests/fuzz/$target.cpp" ]; then
  echo "scripts/fuzz.sh: no fuzz target $target" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXMORA_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "$target"
# The seeds come from the fixture builder of the test build.
if [ ! -x build-test/tests/make_fixture ]; then
  cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXMORA_SANITIZE=ON >/dev/null
  cmake --build build-test -j"$(nproc)" --target make_fixture
fi

corpus=build-fuzz/corpus/$target
artifacts=build-fuzz/artifacts/$target
if [ ! -d "$corpus" ]; then
  mkdir -p "$corpus.new"
  if [ "$target" = fuzz_backup_sets ]; then
    ./build-test/tests/make_fixture seeds "$corpus.new"
  elif [ "$target" = fuzz_value_texts ]; then
    ./build-test/tests/make_fixture value-seeds "$corpus.new"
  elif [ "$target" = fuzz_compressed_backup ]; then
    ./build-test/tests/make_fixture compressed-seeds "$corpus.new"
  else
    ./build-test/tests/make_fixture page-seeds "$corpus.new"
  fi
  mv "$corpus.new" "$corpus"
fi
mkdir -p "$artifacts"
echo "fuzzing $target for ${seconds}s on $corpus ($(find "$corpus" -type f | wc -l) inputs)"
"build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -max_len=1048576 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus"
