#!/usr/bin/env bash
# Runs Qintaro under Wine on the file named, or on the bundled sample clip when none is named:
# the 64-bit build by default, or the 32-bit one (under 32-bit Wine in emulation, slower).
# Installs and builds what is missing first, saying each step as it starts.
# With an X display (DISPLAY set) the window opens there and the command ends when it is closed.
# Without one the program runs for a few seconds on a private Xvfb and a screenshot is saved.
#
#   scripts/run.sh [--win32|--win64] [FILE.flv]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/steps.sh"

build=win64
case "${1:-}" in
  --win32|--win64) build=${1#--}; shift ;;
  -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
file=${1:-$root/resources/sample/sample.flv}
[ -e "$file" ] || { echo "no such file: $file" >&2; exit 1; }
file=$(realpath "$file")

if [ "$build" = win32 ]; then rig=$root/scripts/win32-rig.sh; else rig=$root/scripts/wine-rig.sh; fi
prefix_default=${QINTARO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qintaro}/wineprefix

"$root/scripts/deps.sh" "$build"
cd "$root"
mkdir -p build
log=build/$build.log
if [ ! -f "build/$build/CMakeCache.txt" ]; then
  step "configuring the $build build"
  cmake --preset "$build" >"$log" 2>&1 || fail_with_log "$log" "configuring $build failed"
fi
step "building the $build program$(first_time "build/$build/.qintaro-built" "${build_minutes[$build]}" "${build_minutes_warm[$build]}" "$build")"
cmake --build --preset "$build" --target qintaro >"$log" 2>&1 || fail_with_log "$log" "the $build build failed"
exe=$root/build/$build/src/app/qintaro.exe

# Wine shows the Linux file system as drive Z:.
winpath() { local p=$1; case "$p" in /*) p="Z:$p" ;; esac; printf '%s' "${p//\//\\}"; }
target=$(winpath "$file")

# Wine's sound driver asks ALSA for a sound card; on a machine without one ALSA prints a page of
# complaints that say nothing about the program. Everything else Wine or the program prints
# still shows.
quiet_alsa() { grep --line-buffered -v '^ALSA lib ' >&2 || true; }

if [ -n "${DISPLAY:-}" ]; then
  # A person at a desktop hears the program on the machine's own sound; the rigs' silent
  # real-time device is for the runs without one (QINTARO_SOUND chooses, scripts/lib/sound.sh).
  export QINTARO_SOUND=${QINTARO_SOUND:-system}
  "$rig" --prepare
  step "starting Qintaro ($build) on $DISPLAY"
  "$rig" "$exe" "$target" 2> >(quiet_alsa)
  exit $?
fi

. "$root/scripts/lib/xvfb.sh"
stop_wine() {
  if [ "$build" = win32 ]; then "$rig" --stop
  else WINEPREFIX=${QINTARO_WINEPREFIX:-$prefix_default} /usr/lib/wine/wineserver -k 2>/dev/null
  fi
}
start_xvfb '[ -n "${player:-}" ] && kill "$player" 2>/dev/null; stop_wine' || exit 1
"$rig" --prepare
seconds=${QINTARO_RUN_SECONDS:-$([ "$build" = win32 ] && echo 20 || echo 6)}
step "playing $(basename "$file") with the $build program for $seconds s on a virtual display"
"$rig" "$exe" "$target" 2> >(quiet_alsa) &
player=$!
sleep "$seconds"
shot=$root/build/screenshot.png
import -window root "$shot"
echo "No display: Qintaro ran on a virtual one; screenshot saved to $shot"
