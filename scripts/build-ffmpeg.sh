#!/usr/bin/env bash
# Builds the static FFmpeg that the Windows targets link, from Debian's own ffmpeg source
# package, configured down to what an FLV player needs. The result is cached outside the work
# tree, keyed by the source version and the configure line, and reused when present.
#
#   scripts/build-ffmpeg.sh win64|win32      prints the install prefix on stdout
set -euo pipefail

target=${1:?usage: build-ffmpeg.sh win64|win32}
case "$target" in
  win64) triplet=x86_64-w64-mingw32; arch=x86_64 ;;
  win32) triplet=i686-w64-mingw32;   arch=x86 ;;
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac

cache=${QINTARO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qintaro}
mkdir -p "$cache/src"

# The version is whatever Debian's source package gives; it is part of the cache key.
version=$(apt-cache showsrc ffmpeg 2>/dev/null | awk '/^Version:/ && !v {v=$2} END {print v}')
[ -n "$version" ] || { echo "build-ffmpeg: no ffmpeg source package known to apt (deb-src missing?)" >&2; exit 1; }

decoders=flv,vp6,vp6f,vp6a,h264,flashsv,flashsv2,mp3,mp3float,aac,adpcm_swf,nellymoser,speex
decoders+=,pcm_s16le,pcm_s16be,pcm_u8,pcm_s8,pcm_alaw,pcm_mulaw
configure_line=(
  --target-os=mingw32 --arch="$arch" --cross-prefix="$triplet-"
  --cc="$triplet-gcc-posix" --cxx="$triplet-g++-posix"
  --pkg-config=false
  --enable-static --disable-shared --disable-debug --disable-doc --disable-programs
  --disable-network --disable-autodetect --enable-zlib --enable-w32threads
  --disable-everything --enable-protocol=file --enable-demuxer=flv
  --enable-decoder="$decoders"
  --enable-parser=h264,mpegaudio,aac,vp6
  --enable-swscale --enable-swresample
  --extra-cflags=-O2
)
key=$(printf '%s\n' "$version" "${configure_line[@]}" | sha256sum | cut -c1-12)
tag=${version#*:}   # the epoch's colon has no place in a folder name
prefix="$cache/ffmpeg-$tag-$target-$key"
if [ -f "$prefix/.done" ]; then echo "$prefix"; exit 0; fi

# One builder at a time: configuring win64 and win32 at once would both unpack the source into
# the same folder. The second waits here and then finds its build done, or makes its own.
exec 9>"$cache/build-ffmpeg.lock"
flock 9
if [ -f "$prefix/.done" ]; then echo "$prefix"; exit 0; fi

case "$target" in win64) bits=64 minutes=3 ;; win32) bits=32 minutes=4 ;; esac
echo "== building FFmpeg for $bits-bit Windows, about $minutes minutes, only once" >&2
log="$cache/ffmpeg-$target.log"
srcdir="$cache/src/ffmpeg-$tag"
if [ ! -f "$srcdir/.extracted" ]; then
  rm -rf "$srcdir" "$cache/src/unpack"
  mkdir -p "$cache/src/unpack"
  # apt-get source unpacks and applies Debian's patches (dpkg-source).
  ( cd "$cache/src/unpack" && apt-get source -qq "ffmpeg=$version" ) >"$log" 2>&1 \
    || { cat "$log" >&2; exit 1; }
  mv "$cache/src/unpack"/ffmpeg-*/ "$srcdir"
  rm -rf "$cache/src/unpack"
  touch "$srcdir/.extracted"
fi

build="$cache/build-ffmpeg-$target-$key"
rm -rf "$build" "$prefix"
mkdir -p "$build"
{
  cd "$build"
  "$srcdir/configure" --prefix="$prefix" "${configure_line[@]}"
  make -j"$(nproc)"
  make install
} >>"$log" 2>&1 || { tail -n 60 "$log" >&2; echo "build-ffmpeg: failed, full log in $log" >&2; exit 1; }
rm -rf "$build"
touch "$prefix/.done"
echo "$prefix"
