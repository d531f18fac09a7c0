#!/usr/bin/env bash
# Builds Qintaro for Linux (engine), 64-bit and 32-bit Windows, and runs every test: the native
# ones directly and the Windows ones under Wine, in one ctest run on a private X display.
# Installs what is missing first (scripts/deps.sh).
#
#   scripts/test.sh [extra ctest arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/deps.sh win64 win32

for preset in native win64 win32; do
  [ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
  echo "== building $preset"
  cmake --build --preset "$preset" 2>&1 | grep -E 'error|warning:|Error ' || true
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "the $preset build failed" >&2; exit 1; }
done

# --- sanitizer builds -----------------------------------------------------------------------
# asan (AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, clang; also builds the
# libFuzzer targets) and tsan (ThreadSanitizer): the engine's tests and the replay of every kept
# fuzz input. Their tests ("asan.*", "tsan.*") join the one ctest run below.
for preset in asan tsan; do
  [ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
  echo "== building $preset"
  if ! cmake --build --preset "$preset" >"build/$preset.log" 2>&1; then
    grep -E 'error|Error ' "build/$preset.log" >&2 || tail -n 20 "build/$preset.log" >&2
    echo "the $preset build failed (log: build/$preset.log)" >&2; exit 1
  fi
done
# --- end of the sanitizer builds ---------------------------------------------------------------

# One X server for the whole run: the Windows tests open real windows on it.
fifo=$(mktemp -u) && mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r -t 20 number <"$fifo" || { echo "Xvfb did not start" >&2; exit 1; }
rm -f "$fifo"
export DISPLAY=":$number"
cleanup() {
  WINEPREFIX=${QINTARO_WINEPREFIX:-${QINTARO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qintaro}/wineprefix} \
    /usr/lib/wine/wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

echo "== testing (native and win64)"
ctest --test-dir build/native --output-on-failure "$@"
