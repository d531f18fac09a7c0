#!/bin/sh
# Records what the rig's sound device plays (the monitor of the PulseAudio null sink that
# scripts/lib/sound.sh starts) for a number of seconds: raw signed 16-bit little-endian samples,
# mono, 48000 Hz. A Windows test starts it as a Linux program through Wine (the rig names it in
# QINTARO_SOUND_RECORDER); Wine cannot wait for a Linux program, so the files say how far it is:
#
#   OUT.part    grows while it records; it holds data once the recording runs
#   OUT         the whole recording, exactly SECONDS long, renamed from OUT.part at the end
#   OUT.failed  the recorder could not record (its messages are in it)
#
#   scripts/record-sound.sh SECONDS OUT
#
# The monitor of an idle null sink carries silence, so the recording runs in real time from its
# first byte, whether anything plays or not.
set -u
[ $# -eq 2 ] || { echo "usage: record-sound.sh SECONDS OUT" >&2; exit 2; }
seconds=$1 out=$2
bytes=$((seconds * 48000 * 2))
rm -f "$out" "$out.part" "$out.failed"
# head ends the recorder (a broken pipe) once it has the bytes asked for.
if { parec --raw --format=s16le --rate=48000 --channels=1 --latency-msec=20 -d qintaro.monitor 2>"$out.log" || true; } |
     head -c "$bytes" >"$out.part" &&
   [ "$(wc -c <"$out.part")" -eq "$bytes" ]; then
  rm -f "$out.log"
  mv "$out.part" "$out"
else
  mv "$out.log" "$out.failed" 2>/dev/null || : >"$out.failed"
  rm -f "$out.part"
  exit 1
fi
