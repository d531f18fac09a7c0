#!/usr/bin/env bash
# Long runs of the real program under Wine (not part of the test run): many opens in a row while
# playing, then a long playback of a looping set. Prints the process's handles, GDI and USER
# objects, threads and memory at the start and at the end; fails when they grow.
#
#   tests/soak/soak.sh [OPENS] [SECONDS]       (defaults 500 and 3600)
# Needs build/win64 and build/native built (a test run does both). Set QINTARO_WINEPREFIX and
# DISPLAY as for the tests; QINTARO_SOAK_OPEN_BY=dialog opens through "Open New Video" instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/win64
export QINTARO_SOAK_OPENS=${1:-500} QINTARO_SOAK_SECONDS=${2:-3600}
# Files are dropped on the window from the X side, as a file manager drops them.
xdrop=${QINTARO_XDROP:-$root/build/native/tests/xdrop}
[ -x "$xdrop" ] || { echo "soak: build the native tree first (the xdrop tool)" >&2; exit 2; }
"$root/tests/fixtures/make-fixtures.sh" "$build/fixtures" >/dev/null
exec "$root/scripts/wine-rig.sh" "$build/tests/win/reliability_tests.exe" \
  --gtest_also_run_disabled_tests --gtest_filter='Soak.*' \
  --fixtures="$build/fixtures" --exe="$build/src/app/qintaro.exe" --xdrop="$xdrop"
