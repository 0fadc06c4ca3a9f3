#!/usr/bin/env bash
# Takes screenshots of the desktop program's main states (the wizard's
# pages, an open backup's tree and grid, two backups open side by side, a
# sorted table, a script, the tree filter, the saving, options, help and
# progress windows, the summary after a save, the grid's row filter, a
# cell's value viewer, the script's find bar) at 1400x900 and 1024x700, for a reviewer to look at. The pictures
# are taken by the screen tour test, under a virtual X display when xvfb-run
# is installed (apt-get install xvfb), else on Qt's offscreen platform.
#
#   scripts/screenshots.sh [OUTPUT_FOLDER]    (default: BUILD_DIR/screenshots)
#
# BUILD_DIR names the build folder (default: build-test). With
# VEXMORA_CORPUS set, the corpus's Northwind, pubs and SQL Server 2000
# backups are opened; without it, a small synthetic backup.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-test}
out=${1:-$build/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)

cmake --build "$build" --target app_screen_tour_test
tour=$(find "$build" -type f -name app_screen_tour_test -perm -u+x | head -n 1)
[ -n "$tour" ] || { echo "screen tour program not found under $build" >&2; exit 1; }

export VEXMORA_SCREENSHOTS="$out" TZ=UTC
# The X display's D-Bus client keeps a buffer to the end: not ours to report.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
if command -v xvfb-run >/dev/null 2>&1; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x900x24" "$tour"
else
  QT_QPA_PLATFORM=offscreen "$tour"
fi
echo "screenshots in $out:"
ls "$out"
