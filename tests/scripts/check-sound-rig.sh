#!/usr/bin/env bash
# The rigs' sound device (scripts/lib/sound.sh) without Wine: the server starts with its null
# sink, a second start in the same run uses it instead of starting another, two seconds of a
# 1000 Hz tone take two seconds to play (a device in real time, not one that swallows sound at
# once), the recorder (scripts/record-sound.sh) hears that tone for those two seconds, and when
# the run ends the server and its folder are gone. QINTARO_SOUND=none starts nothing and leaves
# every Wine sound driver out.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)
unset PULSE_SERVER QINTARO_SOUND_SERVER QINTARO_SOUND QINTARO_SOUND_DIR QINTARO_SOUND_RECORDER
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

python3 - "$work/tone.raw" <<'PY'
import math, struct, sys
rate = 48000
with open(sys.argv[1], "wb") as f:
    f.write(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 1000 * i / rate))) for i in range(2 * rate)))
PY

# One run: everything below happens inside it, then it ends.
(
  . "$scripts/lib/sound.sh"
  start_sound
  [ -n "${QINTARO_SOUND_DIR:-}" ] && [ -d "$QINTARO_SOUND_DIR" ] || fail "no server folder"
  echo "$QINTARO_SOUND_DIR" >"$work/dir"
  echo "$qintaro_sound_pid" >"$work/pid"
  pactl list short sinks | grep -q qintaro || fail "no null sink"
  case ";$WINEDLLOVERRIDES;" in *"winealsa.drv,wineoss.drv=d"*) ;; *) fail "ALSA is not left out: $WINEDLLOVERRIDES" ;; esac
  # A rig started within the run uses the run's server.
  bash -c '. "$1/lib/sound.sh"; start_sound; echo "$QINTARO_SOUND_DIR"' _ "$scripts" >"$work/inner" ||
    fail "the second start failed"
  [ "$(cat "$work/inner")" = "$QINTARO_SOUND_DIR" ] || fail "a second server was started"

  "$QINTARO_SOUND_RECORDER" 4 "$work/heard.raw" &
  recorder=$!
  for _ in $(seq 200); do [ -s "$work/heard.raw.part" ] && break; sleep 0.05; done
  [ -s "$work/heard.raw.part" ] || fail "the recorder did not start"
  begin=$(date +%s%N)
  pacat --playback --raw --format=s16le --rate=48000 --channels=1 "$work/tone.raw"
  took=$(( ($(date +%s%N) - begin) / 1000000 ))
  wait "$recorder" || fail "the recorder failed: $(cat "$work/heard.raw.failed" 2>/dev/null)"
  echo "two seconds of tone played in $took ms"
  [ "$took" -ge 1900 ] && [ "$took" -le 3000 ] || fail "two seconds of sound played in $took ms"

  python3 - "$work/heard.raw" <<'PY' || exit 1
import array, sys
a = array.array("h")
a.frombytes(open(sys.argv[1], "rb").read())
rate = 48000
assert len(a) == 4 * rate, "a recording of %d samples" % len(a)
ms = [max(abs(v) for v in a[i:i + 48]) > 300 for i in range(0, len(a), 48)]
loud = sum(ms)
first = ms.index(True)
last = len(ms) - 1 - ms[::-1].index(True)
crossings = [i for i in range(first * 48 + 1, (last + 1) * 48) if a[i - 1] < 0 <= a[i]]
freq = (len(crossings) - 1) * rate / (crossings[-1] - crossings[0])
print("heard %.3f s of %.1f Hz" % (loud / 1000, freq))
if abs(loud / 1000 - 2.0) > 0.05 or abs(freq - 1000) > 2:
    print("FAIL: not the two seconds of 1000 Hz played", file=sys.stderr)
    sys.exit(1)
PY
)
dir=$(cat "$work/dir")
[ ! -e "$dir" ] || fail "the server's folder $dir is left behind"
if kill -0 "$(cat "$work/pid")" 2>/dev/null; then fail "the server outlived its run"; fi

# No device: nothing started, every driver left out.
(
  export QINTARO_SOUND=none WINEDLLOVERRIDES=base
  . "$scripts/lib/sound.sh"
  start_sound
  [ "$WINEDLLOVERRIDES" = "base;winepulse.drv,winealsa.drv,wineoss.drv=d" ] || fail "overrides: $WINEDLLOVERRIDES"
  [ -z "${PULSE_SERVER:-}" ] && [ -z "${QINTARO_SOUND_RECORDER:-}" ] || fail "a server for no device"
)
echo "sound rig: ok"
