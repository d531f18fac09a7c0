#!/usr/bin/env bash
# Benchmarks the engine against the ffmpeg command on the same machine, in one run.
#   bench/run.sh [BUILD_DIR]   (default build/native; build it first with the native preset)
# Inputs are generated once into BUILD_DIR/bench-files: a 30-second 720p H.264/AAC clip and the
# same clip looped to 4 minutes (for memory over length).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/native}
tool=$build/bench/engine_bench
files=$build/bench-files
mkdir -p "$files"
[ -x "$tool" ] || { echo "build $tool first: cmake --build --preset native" >&2; exit 1; }
# The reference is the ffmpeg command built from the same FFmpeg source as the engine's libraries.
PATH="$("$here/../scripts/build-ffmpeg.sh" tools)/bin:$PATH"

clip=$files/clip720.flv
long=$files/long720.flv
if [ ! -s "$clip" ]; then
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=30 \
    -f lavfi -i sine=frequency=440:sample_rate=44100:duration=30 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 -c:a aac -b:a 128k \
    -flvflags add_keyframe_index "$clip.tmp.flv" && mv "$clip.tmp.flv" "$clip"
fi
if [ ! -s "$long" ]; then
  ffmpeg -hide_banner -loglevel error -y -stream_loop 7 -i "$clip" -c copy "$long.tmp.flv" && mv "$long.tmp.flv" "$long"
fi

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "ffmpeg: $(ffmpeg -version | head -1)"

# (a) Decode throughput: the ffmpeg command, then the engine, on the same file.
ff=$(ffmpeg -hide_banner -nostats -benchmark -i "$clip" -f null - 2>&1)
ff_frames=$(ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$clip")
ff_rtime=$(grep -o 'rtime=[0-9.]*' <<<"$ff" | cut -d= -f2)
ff_fps=$(awk -v f="$ff_frames" -v t="$ff_rtime" 'BEGIN { printf "%.1f", f / t }')
echo "ffmpeg -benchmark: frames=$ff_frames rtime=${ff_rtime}s fps=$ff_fps"
ours=$("$tool" throughput "$clip")
echo "engine: $ours"
our_fps=$(grep -o ' fps=[0-9.]*' <<<"$ours" | cut -d= -f2)
awk -v a="$our_fps" -v b="$ff_fps" 'BEGIN { printf "throughput ratio engine/ffmpeg = %.2f (target >= 0.90)\n", a / b }'

# (b) Open to first picture.
echo "engine: $("$tool" firstframe "$clip" 20)"

# (c) Real time, null sinks.
echo "engine: $("$tool" realtime "$clip")"

# Memory over length: the same content, 8 times as long, decoded as fast as possible.
echo "engine (4 min): $("$tool" throughput "$long")"
