#!/usr/bin/env bash
# Runs a built Windows program, as shipped, on a video through its rig (scripts/wine-rig.sh for
# win64, scripts/win32-rig.sh for win32) on the X display of the test run, and checks that its
# window shows a moving picture: consecutive screenshots of the screen must keep changing in more
# than a few thousand pixels, five times in a row. A window that appears and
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

# Screenshots are taken as fast as the machine allows (a quarter of the screen's pixels each,
# in a plain format), and compared by one small program every few shots: a compare per shot
# takes longer than a second on a busy machine, longer than the bundled clip lasts.
needed=5       # changes in a row between consecutive screenshots
threshold=125  # pixels of the reduced screenshot that differ beyond the noise of scaling
moving() {
  local files=() k
  for ((k = i > 16 ? i - 16 : 0; k < i; k++)); do files+=("$work/shot-$k.ppm"); done
  python3 - "$needed" "$threshold" "${files[@]}" <<'PY'
import sys
needed, threshold, files = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
def pixels(name):
    data = open(name, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:  # P6, width, height, maxval, separated by white space
        while data[pos:pos + 1].isspace(): pos += 1
        end = pos
        while not data[end:end + 1].isspace(): end += 1
        fields.append(data[pos:end]); pos = end
    return data[pos + 1:]
streak = best = 0
last = None
for name in files:
    now = pixels(name)
    if last is not None and len(now) == len(last):
        changed = sum(1 for i in range(0, len(now), 3)
                      if max(abs(now[i] - last[i]), abs(now[i + 1] - last[i + 1]), abs(now[i + 2] - last[i + 2])) > 8)
        streak = streak + 1 if changed > threshold else 0
        best = max(best, streak)
    last = now
print(best)
sys.exit(0 if best >= needed else 1)
PY
}
best=0 i=0
end=$((SECONDS + limit))
while [ $SECONDS -lt $end ]; do
  import -window root -resize 25% "$work/shot-$i.ppm"
  i=$((i + 1))
  rm -f "$work/shot-$((i - 17)).ppm"
  if [ $((i % 8)) -eq 0 ] || ! kill -0 "$player" 2>/dev/null; then
    if best=$(moving); then
      echo "$exe: the picture moved in $needed screenshots in a row"
      exit 0
    fi
  fi
  kill -0 "$player" 2>/dev/null || { echo "the program ended early:"; cat "$work/output.txt"; break; }
  sleep 0.1
done
keep=$(dirname "$exe")/playback-check.png
convert "$work/shot-$((i - 1)).ppm" "$keep" 2>/dev/null
echo "$exe: no moving picture within $limit s (at most $best changes in a row); last screen in $keep"
exit 1
