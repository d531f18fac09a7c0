#!/usr/bin/env bash
# Every benchmark of the program beside the reference a user would pick instead, in one run, and
# one table at the end. Inputs are generated once into ~/.cache/qintaro/bench (never the repo).
#
#   bench/all.sh [--inputs]   (--inputs: only generate the inputs)
#                           needs build/native (engine_bench) and, for the Windows rows,
#                           build/win64 (qintaro.exe, startup_bench.exe, floor_window.exe,
#                           player_open_bench.exe, drop_bench.exe, desktop_keeper.exe,
#                           comments_bench.exe, part_gap_bench.exe); Wine
#                           rows are skipped without build/win64.
#
# Environment: RUNS (repetitions, default 3; medians are printed), SEEK_MB (size of the seek file,
# default 480), SAVE_MB (size of the recording saved as MP4, default 1024), KEEP_DESKTOP (see the first-picture rows), QINTARO_WINEPREFIX and DISPLAY as for
# scripts/wine-rig.sh.
# Every command runs niced, one at a time, so the machine's other work disturbs it least.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$here/..
tool=$root/build/native/bench/engine_bench
win=$root/build/win64
cache=${QINTARO_BENCH_CACHE:-$HOME/.cache/qintaro/bench}
samples=$root/../shared/samples
runs=${RUNS:-3}
seek_mb=${SEEK_MB:-480}
save_mb=${SAVE_MB:-1024}
mkdir -p "$cache"
[ -x "$tool" ] || { echo "build $tool first: cmake --build --preset native" >&2; exit 1; }
n() { nice -n 10 "$@"; }
# The reference is the ffmpeg command built from the same FFmpeg source as the engine's libraries.
PATH="$("$here/../scripts/build-ffmpeg.sh" tools)/bin:$PATH"
ff() { n ffmpeg -hide_banner -loglevel error -y "$@"; }
med() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "n/a" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
kv() { grep -o "$1=[0-9.-]*" | head -1 | cut -d= -f2; }
rows=()
row() { rows+=("$(printf '| %s | %s | %s | %s | %s |' "$@")"); echo "  $1: $2 vs $3 -> $4 (goal $5)" >&2; }

per_minute() { awk -v u="$(kv cpu_user <<<"$1")" -v y="$(kv cpu_sys <<<"$1")" -v s="$2" 'BEGIN { printf "%.2f", (u + y) * 60 / s }'; }

# ---- inputs -----------------------------------------------------------------------------------
make_clip() {  # name size fps seconds vcodec-args...
  local out=$cache/$1 size=$2 fps=$3 secs=$4; shift 4
  [ -s "$out" ] && return
  echo "generating $out" >&2
  ff -f lavfi -i "testsrc2=size=$size:rate=$fps:duration=$secs" \
     -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$secs" "$@" "$out.tmp.flv"
  mv "$out.tmp.flv" "$out"
}
loop_clip() {  # name source times
  local out=$cache/$1
  [ -s "$out" ] && return
  echo "generating $out" >&2
  ff -stream_loop "$3" -i "$2" -c copy "$out.tmp.flv" && mv "$out.tmp.flv" "$out"
}
x264=(-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 -c:a aac -b:a 128k)
make_clip spark320.flv 320x240 25 30 -c:v flv -q:v 4 -g 50 -c:a libmp3lame -b:a 64k
make_clip h264_720.flv 1280x720 25 20 "${x264[@]}" -flvflags add_keyframe_index
make_clip h264_1080.flv 1920x1080 25 20 "${x264[@]}" -flvflags add_keyframe_index
# Today's codecs (enhanced FLV), 1080p.
make_clip hevc_1080.flv 1920x1080 25 20 -c:v libx265 -preset veryfast -pix_fmt yuv420p -g 50 \
  -x265-params log-level=none -c:a aac -b:a 128k -flvflags add_keyframe_index
make_clip av1_1080.flv 1920x1080 25 20 -c:v libaom-av1 -usage realtime -cpu-used 8 -crf 32 -pix_fmt yuv420p \
  -g 50 -c:a aac -b:a 128k -flvflags add_keyframe_index
make_clip vp9_1080.flv 1920x1080 25 20 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -crf 32 -b:v 0 \
  -pix_fmt yuv420p -g 50 -c:a aac -b:a 128k -flvflags add_keyframe_index
# VP6: the ffmpeg command cannot write it, so a sample from the wild (read where it is).
vp6=$samples/red5_on2vp6_mp3_480x206.flv
# The small pictures decode so fast that a whole run of these files takes a tenth of a second,
# of which the engine's opening (probe, decoders, sound device, first pictures: 20 to 30 ms) is a
# fifth, while the command's figure begins after it has opened its input. Ten of each joined
# (concat demuxer, copied, timestamps running on) weigh the cost per picture instead.
ten_times() {  # name source
  local out=$cache/$1 list=$cache/$1.list
  [ -s "$out" ] && return
  echo "generating $out" >&2
  for _ in 1 2 3 4 5 6 7 8 9 10; do printf "file '%s'\n" "$2"; done >"$list"
  ff -f concat -safe 0 -i "$list" -c copy "$out.tmp.flv" && mv "$out.tmp.flv" "$out"
  rm -f "$list"
}
ten_times spark320_x10.flv "$cache/spark320.flv"
[ -s "$vp6" ] && ten_times vp6_480x206_x10.flv "$vp6"
# Memory over length: 1080p at 10 fps and a low bit rate, so that 10 minutes generate and decode
# in about a minute; the queues are bounded in time and bytes alike.
make_clip mem1080_1min.flv 1920x1080 10 60 -c:v libx264 -preset ultrafast -b:v 400k -g 50 -c:a aac -b:a 64k
loop_clip mem1080_10min.flv "$cache/mem1080_1min.flv" 9
# Seeking: a large file without a keyframe index (the muxer writes none unless asked).
make_clip seek_src.flv 1280x720 25 60 -c:v libx264 -preset ultrafast -b:v 8M -maxrate 8M -bufsize 8M -g 50 -c:a aac -b:a 128k
seek_loops=$(( seek_mb / ( $(stat -c %s "$cache/seek_src.flv") / 1048576 + 1 ) ))
loop_clip "seek_${seek_mb}mb.flv" "$cache/seek_src.flv" $(( seek_loops > 0 ? seek_loops - 1 : 0 ))
seekfile=$cache/seek_${seek_mb}mb.flv
# Saving as MP4: a recording of about a gigabyte (the seek file's source looped), H.264 with AAC.
save_loops=$(( save_mb / ( $(stat -c %s "$cache/seek_src.flv") / 1048576 + 1 ) ))
loop_clip "save_${save_mb}mb.flv" "$cache/seek_src.flv" $(( save_loops > 0 ? save_loops - 1 : 0 ))
savefile=$cache/save_${save_mb}mb.flv
# The first 10 MB of it, for the first picture on a slow disk.
small=$cache/save_first10mb.flv
[ -s "$small" ] || { ff -i "$savefile" -fs 10485760 -c copy "$small.tmp.flv" && mv "$small.tmp.flv" "$small"; }
[ "${1:-}" = --inputs ] && exit 0

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)" >&2

# ---- (1) decode pipeline: ffmpeg -benchmark vs the engine, same file, alternating -------------
for p in "$cache/spark320.flv" "$cache/spark320_x10.flv" "$cache/h264_720.flv" "$cache/h264_1080.flv" \
         "$vp6" "$cache/vp6_480x206_x10.flv" "$cache/hevc_1080.flv" "$cache/av1_1080.flv" "$cache/vp9_1080.flv"; do
  f=${p##*/}
  [ -s "$p" ] || { row "decode $f" "sample absent" "" "" "≥ 0.90"; continue; }
  goal="≥ 0.90"
  case "$f" in spark320.flv|red5_on2vp6_*) goal="(opening included: see the _x10 row)" ;; esac
  frames=$(ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$p")
  ffr=() ffc=() our=()
  for ((i = 0; i < runs; i++)); do
    t=$(n ffmpeg -hide_banner -nostats -benchmark -i "$p" -f null - 2>&1 | kv rtime)
    ffr+=("$(awk -v f="$frames" -v t="$t" 'BEGIN { printf "%.1f", f / t }')")
    our+=("$(n "$tool" throughput "$p" | kv ' fps')")
    # The same command doing the engine's picture work too (conversion to BGRA): not the goal's
    # reference, but it shows how much of a gap is that work.
    t=$(n ffmpeg -hide_banner -nostats -benchmark -i "$p" -vf format=bgra -f null - 2>&1 | kv rtime)
    ffc+=("$(awk -v f="$frames" -v t="$t" 'BEGIN { printf "%.1f", f / t }')")
  done
  a=$(printf '%s\n' "${our[@]}" | med) b=$(printf '%s\n' "${ffr[@]}" | med) c=$(printf '%s\n' "${ffc[@]}" | med)
  row "decode $f, frames/s" "$a" "$b (ffmpeg)" "$(ratio "$a" "$b")" "$goal"
  row "decode $f, frames/s, reference converting to BGRA as well" "$a" "$c (ffmpeg -vf format=bgra)" "$(ratio "$a" "$c")" ""
done

# ---- (1b) first picture on a slow disk: a gigabyte against ten megabytes ------------------------
# Every read of the file waits as a network share or a busy disk makes it wait (bench/slow_read.c:
# 5 ms a read, 20 MB/s): what the engine reads before its first picture costs time by the byte.
# The same recording (no keyframe index), its first 10 MB and the whole gigabyte.
slow=$root/build/native/bench/libslow_read.so
if [ -f "$slow" ]; then
  slowly() { SLOW_READ_PATH=$1 SLOW_READ_LATENCY_MS=5 SLOW_READ_MBPS=20 LD_PRELOAD=$slow n "$tool" firstframe "$1" 1 | kv median_ms; }
  big=() little=()
  for ((i = 0; i < runs + 2; i++)); do big+=("$(slowly "$savefile")"); little+=("$(slowly "$small")"); done
  a=$(printf '%s\n' "${big[@]}" | med) b=$(printf '%s\n' "${little[@]}" | med)
  row "first picture on a slow disk, $(( $(stat -c %s "$savefile") / 1048576 )) MiB against 10 MB, ms" "$a" "$b (10 MB)" "$(ratio "$a" "$b")" "1.00 (equal)"
fi

# ---- (2) real-time playback: CPU seconds per minute, engine vs ffplay --------------------------
# ffplay is Debian's (package ffmpeg, 5.1), when installed: the build's own command has none, and
# Debian's does not read enhanced FLV, so HEVC and AV1 have no reference here.
for f in h264_720.flv h264_1080.flv hevc_1080.flv av1_1080.flv; do
  secs=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$cache/$f")
  ours=() theirs=() drops=() drift=()
  for ((i = 0; i < runs; i++)); do
    out=$(n /usr/bin/time -f 'cpu_user=%U cpu_sys=%S' "$tool" realtime "$cache/$f" 2>&1)
    ours+=("$(per_minute "$out" "$secs")")
    drops+=("$(kv dropped <<<"$out")") drift+=("$(kv max_drift_ms <<<"$out")")
    if command -v ffplay >/dev/null && [[ $f == h264_* ]]; then
      out=$(SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy n /usr/bin/time -f 'cpu_user=%U cpu_sys=%S' \
            ffplay -hide_banner -loglevel error -autoexit "$cache/$f" 2>&1 </dev/null)
      theirs+=("$(per_minute "$out" "$secs")")
    fi
  done
  a=$(printf '%s\n' "${ours[@]}" | med) b=$(printf '%s\n' "${theirs[@]}" | med)
  row "real time $f, CPU s per minute" "$a" "$b (ffplay)" "$(ratio "$a" "$b")" "≤ 1.00"
  row "real time $f, dropped / largest drift" "$(printf '%s\n' "${drops[@]}" | sort -g | tail -1) dropped, $(printf '%s\n' "${drift[@]}" | sort -g | tail -1) ms" "" "" "0, ≤ 40 ms"
done

# ---- (2b) real time at 2x and 4x: pictures left out, drift, CPU against 1x ---------------------
# The same file at 1x, 2x and 4x in turn; the CPU per minute of the file's time, as a ratio to 1x.
for f in h264_1080.flv hevc_1080.flv; do
  secs=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$cache/$f")
  declare -A at_cpu=() at_gone=() at_drift=()
  for ((i = 0; i < runs; i++)); do
    for speed in 1 2 4; do
      out=$(n /usr/bin/time -f 'cpu_user=%U cpu_sys=%S' "$tool" realtime "$cache/$f" "$speed" 2>&1)
      at_cpu[$speed]+="$(per_minute "$out" "$secs") "
      at_gone[$speed]+="$(kv left_out <<<"$out") "
      at_drift[$speed]+="$(kv max_drift_ms <<<"$out") "
    done
  done
  one=$(printf '%s\n' ${at_cpu[1]} | med)
  for speed in 2 4; do
    c=$(printf '%s\n' ${at_cpu[$speed]} | med)
    row "real time $f at ${speed}x, CPU s per minute of the file" "$c" "$one (1x)" "$(ratio "$c" "$one")" ""
    row "real time $f at ${speed}x, pictures left out / largest drift" \
      "$(printf '%s\n' ${at_gone[$speed]} | sort -g | tail -1) left out, $(printf '%s\n' ${at_drift[$speed]} | sort -g | tail -1) ms" "" "" "drift ≤ 40 ms"
  done
  unset at_cpu at_gone at_drift
done

# ---- (5) memory: peak resident set, 1 and 10 minutes of 1080p -----------------------------------
p1=$(n /usr/bin/time -f 'rss=%M' "$tool" throughput "$cache/mem1080_1min.flv" 2>&1 | kv rss)
p10=$(n /usr/bin/time -f 'rss=%M' "$tool" throughput "$cache/mem1080_10min.flv" 2>&1 | kv rss)
row "peak memory 1080p, MiB (10 min vs 1 min)" "$((p10 / 1024))" "$((p1 / 1024))" "$(ratio "$p10" "$p1")" "≤ 1.10, < 150 MiB"

# ---- (6) far seek: to 90% of a large file without a keyframe index ------------------------------
ours=$(n "$tool" seek "$seekfile" "$((runs + 2))")
target=$(kv target_s <<<"$ours")
fs=() fo=()
for ((i = 0; i < runs + 2; i++)); do
  s=$(date +%s.%N); n ffmpeg -hide_banner -loglevel error -ss "$target" -i "$seekfile" -frames:v 1 -an -f null - ; e=$(date +%s.%N)
  fs+=("$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.1f", (e - s) * 1000 }')")
  s=$(date +%s.%N); n ffmpeg -hide_banner -loglevel error -i "$seekfile" -frames:v 1 -an -f null - ; e=$(date +%s.%N)
  fo+=("$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.1f", (e - s) * 1000 }')")
done
a=$(kv median_ms <<<"$ours")
b=$(awk -v x="$(printf '%s\n' "${fs[@]}" | med)" -v y="$(printf '%s\n' "${fo[@]}" | med)" 'BEGIN { printf "%.1f", x - y }')
row "seek to 90% of $(( $(stat -c %s "$seekfile") / 1048576 )) MiB, ms" "$a" "$b (ffmpeg -ss)" "$(ratio "$a" "$b")" "< 100 ms, ≤ 1.00"

# ---- (7) saving as MP4: a gigabyte of H.264 with AAC, copied ----------------------------------
# The reference does the same job: every packet copied into an MP4 with its index moved to the
# front (a second row: the command without moving the index, a file that cannot play while it
# downloads). All write beside the input, the output removed after each run; runs alternate.
ours=() theirs=() plain=()
out=$cache/saved.mp4
for ((i = 0; i < runs; i++)); do
  ours+=("$(n "$tool" save "$savefile" "$out" | kv seconds)")
  rm -f "$out"
  s=$(date +%s.%N); ff -i "$savefile" -c copy -movflags +faststart "$out"; e=$(date +%s.%N)
  theirs+=("$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.3f", e - s }')")
  rm -f "$out"
  s=$(date +%s.%N); ff -i "$savefile" -c copy "$out"; e=$(date +%s.%N)
  plain+=("$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.3f", e - s }')")
  rm -f "$out"
done
a=$(printf '%s\n' "${ours[@]}" | med) b=$(printf '%s\n' "${theirs[@]}" | med) c=$(printf '%s\n' "${plain[@]}" | med)
mb=$(( $(stat -c %s "$savefile") / 1048576 ))
row "save $mb MiB H.264+AAC as MP4, s (speed: reference time / ours)" "$a" "$b (ffmpeg -c copy +faststart)" \
  "$(ratio "$b" "$a")" "≥ 0.90"
row "save $mb MiB H.264+AAC as MP4, against the command leaving the index at the end, s" "$a" \
  "$c (ffmpeg -c copy)" "$(ratio "$c" "$a")" ""
# Real-time playback of the 1080p clip while the recording is saved beside it, the saving thread
# in the background as the player runs it; beside it, the same playback alone, runs alternating
# (what the machine's other work costs playback).
drops=() drift=() done_=() alone=() aloneDrift=()
for ((i = 0; i < runs; i++)); do
  o=$(n "$tool" realtime-saving "$cache/h264_1080.flv" "$savefile" "$out")
  rm -f "$out"
  drops+=("$(kv dropped <<<"$o")") drift+=("$(kv max_drift_ms <<<"$o")") done_+=("$(kv saved_fraction <<<"$o")")
  o=$(n "$tool" realtime "$cache/h264_1080.flv")
  alone+=("$(kv dropped <<<"$o")") aloneDrift+=("$(kv max_drift_ms <<<"$o")")
done
row "real time h264_1080.flv while saving, dropped / largest drift (worst run)" \
  "$(printf '%s\n' "${drops[@]}" | sort -g | tail -1) dropped, $(printf '%s\n' "${drift[@]}" | sort -g | tail -1) ms" \
  "$(printf '%s\n' "${alone[@]}" | sort -g | tail -1) dropped, $(printf '%s\n' "${aloneDrift[@]}" | sort -g | tail -1) ms (alone)" \
  "" "0 dropped"

# ---- (3)(4) the real program under Wine ----------------------------------------------------------
if [ -x "$win/src/app/qintaro.exe" ] && [ -f "$win/bench/win/startup_bench.exe" ]; then
  export QINTARO_WINEPREFIX=${QINTARO_WINEPREFIX:-$HOME/.cache/qintaro/wineprefix}
  rig=$root/scripts/wine-rig.sh
  # The figures are taken with no sound device, as those in bench/README.md were; set
  # QINTARO_SOUND=null-sink for the rigs' real-time device (scripts/lib/sound.sh).
  export QINTARO_SOUND=${QINTARO_SOUND:-none}
  zp() { echo "Z:$(realpath "$1" | tr / '\\')"; }
  # Keep the Wine server (and its desktop) up between programs, as on a desktop in use.
  WINEPREFIX=$QINTARO_WINEPREFIX /usr/lib/wine/wineserver -p60 2>/dev/null || true
  out=$(n "$rig" "$(zp "$win/bench/win/startup_bench.exe")" --exe="$(zp "$win/src/app/qintaro.exe")" \
        --floor="$(zp "$win/bench/win/floor_window.exe")" --runs="$((runs + 2))" 2>/dev/null | tr -d '\r')
  row "start-up to window shown, ms (Wine)" "$(kv exe_ms <<<"$out")" "$(kv floor_ms <<<"$out") (floor)" "$(kv ratio <<<"$out")" "≤ 1.50"
  watch=$root/build/native/bench/screen_watch
  if [ -x "$watch" ] && [ -n "${DISPLAY:-}" ]; then
    # The window opens in the middle of the 1280x1024 Wine desktop; watch the middle of the screen.
    # The desktop stays up meanwhile (a hidden window holds it): otherwise it comes and goes with
    # each program, and its own appearance would be taken for the window's. KEEP_DESKTOP=0: the
    # former way, for comparison.
    keeper=
    if [ "${KEEP_DESKTOP:-1}" != 0 ] && [ -f "$win/bench/win/desktop_keeper.exe" ]; then
      setsid "$rig" "$(zp "$win/bench/win/desktop_keeper.exe")" 900 >/dev/null 2>&1 &
      keeper=$!
      sleep 3
    fi
    shown=() pic=() after=()
    for ((i = 0; i < runs + 2; i++)); do
      out=$(n "$watch" 320 240 640 520 -- "$rig" "$(zp "$win/src/app/qintaro.exe")" "$(zp "$cache/h264_720.flv")" 2>/dev/null || true)
      shown+=("$(kv shown_ms <<<"$out")") pic+=("$(kv picture_ms <<<"$out")")
      after+=("$(awk -v a="${pic[-1]}" -v b="${shown[-1]}" 'BEGIN { printf "%.1f", a - b }')")
      sleep 1
    done
    row "720p on the command line: window on screen to first picture, ms (Wine)" "$(printf '%s\n' "${after[@]}" | med)" "" "" "< 100 ms"
    row "720p on the command line: wine started to first picture, ms" "$(printf '%s\n' "${pic[@]}" | med)" "$(printf '%s\n' "${shown[@]}" | med) (window on screen)" "" ""
    if [ -n "$keeper" ]; then kill -- "-$keeper" 2>/dev/null || true; wait "$keeper" 2>/dev/null || true; fi
  fi
  if [ -f "$win/bench/player/player_open_bench.exe" ]; then
    out=$(n "$rig" "$(zp "$win/bench/player/player_open_bench.exe")" --movie="$(zp "$root/resources/movie/player.swf")" \
          --fixtures="$(zp "$cache")" --files=h264_720.flv --runs="$((runs + 2))" 2>/dev/null | tr -d '\r')
    row "player component, LoadMovie to first picture, 720p, ms (Wine)" "$(kv first_ms <<<"$out")" "$(kv probe_ms <<<"$out") (probe)" "$(kv ratio <<<"$out")" "< 100 ms"
    row "player component, create-load-remove cycle, ms (Wine)" "$(kv cycle_ms <<<"$out")" "" "" "< 30 ms"
  fi
  if [ -f "$win/bench/win/drop_bench.exe" ]; then
    # A program started without a file, then given one: GotADrop to the first picture, with the
    # sound stack loaded while the window stood idle (as the program does) and without.
    warm=() cold=()
    for ((i = 0; i < runs + 2; i++)); do
      for w in --warm-up ""; do
        out=$(n "$rig" "$(zp "$win/bench/win/drop_bench.exe")" --file="$(zp "$cache/h264_720.flv")" $w 2>/dev/null | tr -d '\r')
        if [ -n "$w" ]; then warm+=("$(kv drop_ms <<<"$out")"); else cold+=("$(kv drop_ms <<<"$out")"); fi
      done
    done
    a=$(printf '%s\n' "${warm[@]}" | med) b=$(printf '%s\n' "${cold[@]}" | med)
    row "720p opened in a started window: GotADrop to first picture, ms (Wine)" "$a" "$b (sound stack cold)" "$(ratio "$a" "$b")" "< 100 ms"
  fi
  if [ -f "$win/bench/win/part_gap_bench.exe" ]; then
    # The parts of a recording as a recorder cuts it (the 720p clip in three of six seconds, named
    # by their start): the window plays on from one to the next; from the end of one part (its
    # clock at its length) to the next one's first picture drawn in the window, against the time
    # between two pictures within a part. With no sound device, as the rows above, and with the
    # rigs' real-time one (then a part ends when its sound has been heard).
    pdir=$cache/parts
    mkdir -p "$pdir"
    for start in 0 6 12; do
      part=$pdir/room-20240101-$(printf '1200%02d' "$start")-bench.flv
      [ -s "$part" ] || { ff -ss "$start" -t 6 -i "$cache/h264_720.flv" "${x264[@]}" "$part.tmp.flv" && mv "$part.tmp.flv" "$part"; }
    done
    for sound in none null-sink; do
      gaps=() frames=()
      for ((i = 0; i < runs; i++)); do
        out=$(QINTARO_SOUND=$sound n "$rig" "$(zp "$win/bench/win/part_gap_bench.exe")" \
              --first="$(zp "$pdir/room-20240101-120000-bench.flv")" --parts=3 2>/dev/null | tr -d '\r')
        gaps+=("$(kv gap_ms <<<"$out")") frames+=("$(kv frame_ms <<<"$out")")
      done
      a=$(printf '%s\n' "${gaps[@]}" | med) b=$(printf '%s\n' "${frames[@]}" | med)
      label=$([ "$sound" = none ] && echo "no sound device" || echo "a real-time sound device")
      row "the part-to-part gap: end of a part to the next one's first picture, 720p, $label, ms (Wine)" "$a" \
          "$b (between two pictures)" "" "< 100 ms"
    done
  fi
  if [ -f "$win/bench/player/comments_bench.exe" ]; then
    # Live comments: the 1080p file played to its end in a 1920x1080 picture with 50 comments a
    # second beside it, against the same file without (runs alternating); and LoadMovie to the
    # first picture with 100,000 comments beside the 720p file, against it alone.
    cdir=$cache/comments
    mkdir -p "$cdir/plain" "$cdir/dense" "$cdir/big"
    for pair in "h264_1080.flv plain" "h264_1080.flv dense" "h264_720.flv plain" "h264_720.flv big"; do
      set -- $pair
      [ -s "$cdir/$2/$1" ] || ln -f "$cache/$1" "$cdir/$2/$1" 2>/dev/null || cp -f "$cache/$1" "$cdir/$2/$1"
    done
    [ -s "$cdir/dense/h264_1080.xml" ] || python3 "$here/make-comments.py" "$cdir/dense/h264_1080.xml" 20 50
    [ -s "$cdir/big/h264_720.xml" ] || python3 "$here/make-comments.py" "$cdir/big/h264_720.xml" 4000 25
    out=$(n "$rig" "$(zp "$win/bench/player/comments_bench.exe")" --movie="$(zp "$root/resources/movie/player.swf")" \
          --plain="$(zp "$cdir/plain/h264_1080.flv")" --with="$(zp "$cdir/dense/h264_1080.flv")" --runs="$runs" 2>/dev/null | tr -d '\r')
    row "real time h264_1080.flv with 50 comments a second, CPU s per minute (Wine)" "$(kv with_cpu_s_per_min <<<"$out")" \
        "$(kv plain_cpu_s_per_min <<<"$out") (no comments)" "$(kv ratio <<<"$out")" "≤ 1.30"
    row "real time h264_1080.flv with 50 comments a second, dropped / comments on the picture" \
        "$(kv with_dropped <<<"$out") dropped, $(kv comments_on_picture <<<"$out") comments" "$(kv plain_dropped <<<"$out") dropped" "" "0"
    out=$(n "$rig" "$(zp "$win/bench/player/comments_bench.exe")" --movie="$(zp "$root/resources/movie/player.swf")" --mode=open \
          --plain="$(zp "$cdir/plain/h264_720.flv")" --with="$(zp "$cdir/big/h264_720.flv")" --runs="$((runs + 2))" 2>/dev/null | tr -d '\r')
    row "720p LoadMovie to first picture with 100,000 comments beside it, ms (Wine)" "$(kv with_first_ms <<<"$out")" \
        "$(kv plain_first_ms <<<"$out") (no comments)" "$(kv ratio <<<"$out")" "unchanged"
  fi
else
  echo "no build/win64: the Wine rows are skipped" >&2
fi

echo
echo "| measurement | Qintaro | reference | ratio | goal |"
echo "|---|---:|---:|---:|---|"
printf '%s\n' "${rows[@]}"
