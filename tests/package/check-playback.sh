#!/usr/bin/env bash
# Runs a built Windows program, as shipped, on a video through its rig (scripts/wine-rig.sh for
# win64, scripts/win32-rig.sh for win32) on the X display of the test run, and checks that its
# window shows a moving picture: screenshots of the screen a quarter of a second apart must keep
# changing in more than a few thousand pixels for a second and more. A window that appears and
# stays still, a black picture or a program that ends early changes the screen once or not at
# all. The last screenshots are kept beside the program when the check fails.
#
#   check-playback.sh RIG EXE VIDEO [SECONDS]
set -u
rig=${1:?}; exe=${2:?}; video=${3:?}; limit=${4:-60}
[ -f "$exe" ] || { echo "not built: $exe"; exit 1; }
[ -f "$video" ] || { echo "no video: $video"; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no X display"; exit 1; }

work=$(mktemp -d)
player=
cleanup() {
  [ -n "$player" ] && kill "$player" 2>/dev/null
  case "$rig" in
    *win32-rig.sh) "$rig" --stop ;;
    *) WINEPREFIX=${QINTARO_WINEPREFIX:-${QINTARO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qintaro}/wineprefix} \
         /usr/lib/wine/wineserver -k 2>/dev/null ;;
  esac
  rm -rf "$work"
}
trap cleanup EXIT

winpath() { local p="Z:$1"; printf '%s' "${p//\//\\}"; }
"$rig" --prepare || exit 1
"$rig" "$exe" "$(winpath "$(realpath "$video")")" >"$work/output.txt" 2>&1 &
player=$!

needed=5        # changes in a row, a quarter of a second apart
threshold=2000  # pixels that differ beyond the noise of scaling
streak=0 best=0 i=0
end=$((SECONDS + limit))
import -window root "$work/shot-0.png"
while [ $SECONDS -lt $end ]; do
  sleep 0.25
  i=$((i + 1))
  import -window root "$work/shot-$i.png"
  changed=$(compare -metric AE -fuzz 3% "$work/shot-$((i - 1)).png" "$work/shot-$i.png" null: 2>&1 | cut -d' ' -f1)
  rm -f "$work/shot-$((i - 2)).png"
  if [ "${changed%.*}" -gt "$threshold" ] 2>/dev/null; then streak=$((streak + 1)); else streak=0; fi
  [ $streak -gt $best ] && best=$streak
  if [ $streak -ge $needed ]; then
    echo "$exe: the picture moved in $needed screenshots in a row (last change $changed pixels)"
    exit 0
  fi
  kill -0 "$player" 2>/dev/null || { echo "the program ended early:"; cat "$work/output.txt"; break; }
done
keep=$(dirname "$exe")/playback-check.png
cp "$work/shot-$i.png" "$keep" 2>/dev/null
echo "$exe: no moving picture within $limit s (at most $best changes in a row); last screen in $keep"
exit 1
