#!/usr/bin/env bash
# Builds a static FFmpeg from Debian's newest ffmpeg source package, for one target:
#
#   win64, win32   what the Windows program links: configured down to what an FLV player needs
#   native         the same libraries for Linux, which the engine's tests, benchmarks and fuzz
#                  targets link, so they run the very decoders the program ships
#   tools          a Linux ffmpeg and ffprobe command from the same source, for tests only (it
#                  writes the fixtures), with Debian's encoder libraries; never linked
#
# AV1 is decoded through dav1d (scripts/build-dav1d.sh), whose static library is copied into the
# prefix beside FFmpeg's. The result is cached outside the work tree, keyed by the source version
# and the whole configuration, and reused when present; a lock keeps two builds of the same
# configuration from running at once.
#
#   scripts/build-ffmpeg.sh native|win64|win32|tools      prints the install prefix on stdout
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/debian-source.sh"

target=${1:?usage: build-ffmpeg.sh native|win64|win32|tools}
case "$target" in
  native|tools) dav1d_target=native ;;
  win64|win32) dav1d_target=$target ;;
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac

cache=${QINTARO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qintaro}
mkdir -p "$cache/src"
version=$(newest_source_version ffmpeg)
tag=${version#*:}   # the epoch's colon has no place in a folder name
dav1d=$("$here/build-dav1d.sh" "$dav1d_target")

# Every codec an FLV file carries, Flash-era and enhanced (v1 and v2), that FFmpeg decodes in
# software. AV1 only through dav1d: FFmpeg's own AV1 decoder needs a hardware accelerator.
decoders=flv,vp6,vp6f,vp6a,h264,hevc,vp9,vvc,libdav1d,flashsv,flashsv2
decoders+=,mp3,mp3float,aac,adpcm_swf,nellymoser,speex,opus,flac,ac3,eac3
decoders+=,pcm_s16le,pcm_s16be,pcm_u8,pcm_s8,pcm_alaw,pcm_mulaw
parsers=h264,hevc,vp9,av1,vvc,mpegaudio,aac,ac3,opus,flac
# Speed with the pitch kept (atempo, between the buffer source and sink); saving as MP4: the
# mp4 muxer, and FFmpeg's own encoders for what MP4 cannot carry (Flash-era pictures to MPEG-4
# Part 2, Flash-era sound to AAC), and the mov demuxer and mpeg4 decoder to play what was saved.
# All LGPL.
filters=abuffer,abuffersink,atempo,aformat,aresample,anull
encoders=mpeg4,aac
common=(
  --enable-static --disable-shared --disable-debug --disable-doc
  --disable-network --disable-autodetect --enable-zlib
  --disable-everything --enable-protocol=file --enable-demuxer=flv
  --enable-decoder="$decoders" --enable-parser="$parsers" --enable-libdav1d
  --enable-swscale --enable-swresample
  --enable-avfilter --enable-filter="$filters"
  --enable-encoder="$encoders" --enable-muxer=mp4 --enable-demuxer=mov --enable-decoder=mpeg4
  --pkg-config=pkg-config --pkg-config-flags=--static
  --extra-cflags=-O2
)
case "$target" in
  win64|win32)
    [ "$target" = win64 ] && { triplet=x86_64-w64-mingw32; arch=x86_64; } \
                          || { triplet=i686-w64-mingw32; arch=x86; }
    configure_line=(
      --target-os=mingw32 --arch="$arch" --cross-prefix="$triplet-"
      --cc="$triplet-gcc-posix" --cxx="$triplet-g++-posix" --enable-w32threads
      --disable-programs --disable-avdevice "${common[@]}"
    ) ;;
  native)
    # With debugging information: the sanitizer builds name FFmpeg's own code by its source files.
    configure_line=(
      --enable-pic --enable-pthreads
      --disable-programs --disable-avdevice "${common[@]}" --enable-debug
    ) ;;
  tools)
    # The fixtures' sources (lavfi test patterns and tones) and encoders, the null and raw
    # outputs the benchmarks and reference pictures use, and the decoders above to read back.
    encoders=flv,libx264,libx265,libaom_av1,libvpx_vp9,flashsv,flashsv2,png,mpeg4
    encoders+=,aac,libmp3lame,adpcm_swf,nellymoser,libspeex,libopus,flac,ac3,eac3
    encoders+=,pcm_s16le,pcm_s16be,pcm_u8,pcm_s8,pcm_alaw,pcm_mulaw,rawvideo,wrapped_avframe
    filters=testsrc,testsrc2,sine,noise,scale,format,aformat,aresample,null,anull,trim,atrim
    filters+=,setpts,asetpts,setsar,setdar,fps,pad,crop,concat,split,asplit,amix,volume
    filters+=,psnr,abuffer,abuffersink,buffer,buffersink,atempo,loop,aloop
    configure_line=(
      --enable-pic --enable-pthreads --enable-gpl
      --enable-libx264 --enable-libx265 --enable-libaom --enable-libvpx --enable-libopus
      --enable-libmp3lame --enable-libspeex
      --disable-ffplay "${common[@]}" --enable-ffmpeg --enable-ffprobe
      --pkg-config-flags=   # Debian's encoder libraries are linked as shared ones
      --enable-avdevice --enable-avfilter --enable-indev=lavfi
      --enable-encoder="$encoders" --enable-filter="$filters" --enable-bsfs
      --enable-decoder=rawvideo,wrapped_avframe,pcm_s24le,pcm_s32le,pcm_f32le,png,mpeg4
      --enable-muxer=flv,rawvideo,null,wav,framemd5,mp3,image2,mp4
      --enable-demuxer=rawvideo,wav,concat,mp3,image2,mov
      --enable-protocol=pipe
    ) ;;
esac

key=$(printf '%s\n' "$version" "$dav1d" "${configure_line[@]}" | sha256sum | cut -c1-12)
prefix="$cache/ffmpeg-$tag-$target-$key"
[ -f "$prefix/.done" ] && { echo "$prefix"; exit 0; }

exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.done" ] && { echo "$prefix"; exit 0; }

case "$target" in
  win64) what="FFmpeg for 64-bit Windows, about 6 minutes" ;;
  win32) what="FFmpeg for 32-bit Windows, about 7 minutes" ;;
  native) what="FFmpeg for the engine's tests, about 6 minutes" ;;
  tools) what="the ffmpeg command that writes the test files, about 8 minutes" ;;
esac
echo "== building $what, only once" >&2

srcdir="$cache/src/ffmpeg-$tag"
unpack_source ffmpeg "$version" "$srcdir"

log="$cache/ffmpeg-$tag-$target-$key.log"
build="$cache/build-ffmpeg-$target-$key"
rm -rf "$build" "$prefix"
mkdir -p "$build"
# In a subshell of its own, so that its first failing step ends it (set -e does not act inside a
# command whose failure is tested).
set +e
(
  set -e
  cd "$build"
  # Only dav1d is found through pkg-config; nothing of the machine's own libraries leaks into a
  # Windows build.
  if [ "$target" = tools ]; then
    export PKG_CONFIG_PATH="$dav1d/lib/pkgconfig"
  else
    export PKG_CONFIG_LIBDIR="$dav1d/lib/pkgconfig"
  fi
  "$srcdir/configure" --prefix="$prefix" "${configure_line[@]}"
  nice -n 19 make -j"${QINTARO_JOBS:-2}"
  make install
  cp "$dav1d/lib/libdav1d.a" "$prefix/lib/"
  # What a release says of the libraries inside the program: where each came from, its licence.
  mkdir -p "$prefix/share/notices"
  cp "$srcdir/.origin" "$prefix/share/notices/ffmpeg-origin"
  cp "$srcdir/LICENSE.md" "$prefix/share/notices/ffmpeg-LICENSE.md"
  if [ -f "$srcdir/debian/copyright" ]; then cp "$srcdir/debian/copyright" "$prefix/share/notices/ffmpeg-copyright"; fi
  cp "$dav1d/share/notices/"* "$prefix/share/notices/"
) >"$log" 2>&1
rc=$?
set -e
if [ $rc -ne 0 ]; then
  tail -n 60 "$log" >&2; echo "build-ffmpeg: failed, full log in $log" >&2; exit 1
fi
rm -rf "$build"
touch "$prefix/.done"
echo "$prefix"
