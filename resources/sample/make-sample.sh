#!/usr/bin/env bash
# Makes sample.flv, the small clip the run command plays when no file is named: four seconds of
# colour bars with a counter, Sorenson Spark video and an MP3 tone, 320 x 240.
set -euo pipefail
cd "$(dirname "$0")"
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i testsrc=size=320x240:rate=25:duration=4 \
  -f lavfi -i sine=frequency=440:sample_rate=22050:duration=4 \
  -c:v flv1 -q:v 5 -c:a libmp3lame -b:a 32k -ac 1 sample.flv
