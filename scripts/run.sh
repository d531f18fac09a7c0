#!/usr/bin/env bash
# Runs Qintaro (the 64-bit Windows build) under Wine on the file named, or on the bundled sample
# clip when none is named. Installs and builds what is missing first.
# With an X display (DISPLAY set) the window opens there and the command ends when it is closed.
# Without one the program runs for a few seconds on a private Xvfb and a screenshot is saved.
#
#   scripts/run.sh [FILE.flv]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
file=${1:-$root/resources/sample/sample.flv}
[ -e "$file" ] && file=$(realpath "$file")

"$root/scripts/deps.sh" win64
cd "$root"
[ -f build/win64/CMakeCache.txt ] || cmake --preset win64 >/dev/null
cmake --build --preset win64 --target qintaro >/dev/null

exe=$root/build/win64/src/app/qintaro.exe
# Wine shows the Linux file system as drive Z:.
winpath() { local p=$1; case "$p" in /*) p="Z:$p" ;; esac; printf '%s' "${p//\//\\}"; }
target=$(winpath "$file")

if [ -n "${DISPLAY:-}" ]; then
  exec "$root/scripts/wine-rig.sh" "$exe" "$target"
fi

"$root/scripts/wine-rig.sh" --prepare
fifo=$(mktemp -u) && mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r -t 20 number <"$fifo" || { echo "Xvfb did not start" >&2; exit 1; }
rm -f "$fifo"
export DISPLAY=":$number"
"$root/scripts/wine-rig.sh" "$exe" "$target" &
player=$!
sleep "${QINTARO_RUN_SECONDS:-6}"
shot=$root/build/screenshot.png
import -window root "$shot"
kill "$player" 2>/dev/null || true
WINEPREFIX=${QINTARO_WINEPREFIX:-${QINTARO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qintaro}/wineprefix} \
  /usr/lib/wine/wineserver -k 2>/dev/null || true
kill "$xvfb" 2>/dev/null || true
echo "No display: Qintaro ran on a virtual one; screenshot saved to $shot"
