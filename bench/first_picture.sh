#!/usr/bin/env bash
# The first picture of a 720p file named on the command line, timed from the X side by
# screen_watch as bench/all.sh does, for this tree's qintaro.exe and, when given, an earlier
# build: the two alternate run by run, so both meet the same load.
#
#   bench/first_picture.sh [BASELINE.exe]
#
# Environment: RUNS (per program, default 7), KEEP_DESKTOP (default 1: a hidden window holds the
# Wine desktop up, so that "on screen" is the program's window; 0: the desktop comes and goes
# with each program, as all.sh did before), TRACE_DIR (each run writes its QINTARO_TRACE timeline
# there as run-N-current.txt or run-N-baseline.txt, with the watcher's line beside it as .watch),
# QINTARO_WINEPREFIX and DISPLAY as for scripts/wine-rig.sh.
# Prints one line per run and the medians: window on screen to first picture, and wine started
# to first picture.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$here/..
win=$root/build/win64
watch=$root/build/native/bench/screen_watch
rig=$root/scripts/wine-rig.sh
clip=${QINTARO_BENCH_CACHE:-$HOME/.cache/qintaro/bench}/h264_720.flv
runs=${RUNS:-7}
[ -x "$watch" ] && [ -f "$win/src/app/qintaro.exe" ] && [ -s "$clip" ] && [ -n "${DISPLAY:-}" ] ||
  { echo "needs build/native (screen_watch), build/win64, $clip (bench/all.sh --inputs) and DISPLAY" >&2; exit 1; }
export QINTARO_WINEPREFIX=${QINTARO_WINEPREFIX:-$HOME/.cache/qintaro/wineprefix}
# The figures are taken with no sound device, as those in bench/README.md were; set
# QINTARO_SOUND=null-sink for the rigs' real-time device (scripts/lib/sound.sh).
export QINTARO_SOUND=${QINTARO_SOUND:-none}
zp() { echo "Z:$(realpath "$1" | tr / '\\')"; }
med() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "n/a" }'; }
kv() { grep -o "$1=[0-9.-]*" | head -1 | cut -d= -f2; }

WINEPREFIX=$QINTARO_WINEPREFIX /usr/lib/wine/wineserver -p60 2>/dev/null || true
keeper=
stop_keeper() { if [ -n "$keeper" ]; then kill -- "-$keeper" 2>/dev/null || true; wait "$keeper" 2>/dev/null || true; fi; }
trap stop_keeper EXIT
if [ "${KEEP_DESKTOP:-1}" != 0 ]; then
  [ -f "$win/bench/win/desktop_keeper.exe" ] || { echo "build desktop_keeper.exe (win64) first" >&2; exit 1; }
  setsid "$rig" "$(zp "$win/bench/win/desktop_keeper.exe")" 900 >/dev/null 2>&1 &
  keeper=$!
  sleep 3
fi
[ -n "${TRACE_DIR:-}" ] && mkdir -p "$TRACE_DIR"

names=(current) exes=("$win/src/app/qintaro.exe")
[ -n "${1:-}" ] && { names+=(baseline); exes+=("$1"); }
declare -A after pic
for ((i = 0; i < runs; i++)); do
  for k in "${!exes[@]}"; do
    trace=
    if [ -n "${TRACE_DIR:-}" ]; then
      trace=$TRACE_DIR/run-$i-${names[$k]}.txt; rm -f "$trace"; trace=$(zp "$trace")
    fi
    out=$(QINTARO_TRACE=$trace nice -n 10 "$watch" 320 240 640 520 -- "$rig" "$(zp "${exes[$k]}")" "$(zp "$clip")" 2>/dev/null || true)
    if [ -n "${TRACE_DIR:-}" ]; then echo "$out" >"$TRACE_DIR/run-$i-${names[$k]}.watch"; fi
    s=$(kv shown_ms <<<"$out") p=$(kv picture_ms <<<"$out")
    a=$(awk -v a="$p" -v b="$s" 'BEGIN { printf "%.1f", a - b }')
    after[${names[$k]}]+="$a " pic[${names[$k]}]+="$p "
    echo "run $i ${names[$k]}: shown_ms=$s picture_ms=$p after_ms=$a"
    sleep 1
  done
done
for name in "${names[@]}"; do
  echo "$name: window on screen to first picture, median ms: $(tr ' ' '\n' <<<"${after[$name]}" | grep . | med);" \
       "wine started to first picture, median ms: $(tr ' ' '\n' <<<"${pic[$name]}" | grep . | med)"
done
