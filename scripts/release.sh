#!/usr/bin/env bash
# Makes what a Windows user downloads: for each Windows target, dist/qintaro-VERSION-win32.zip
# and -win64.zip, each holding one folder with the program (qintaro.exe, which needs nothing
# beside it), a short README.txt for the user (what it plays, the keys, taken from README.md) and
# THIRD-PARTY-NOTICES.txt (the licence of everything linked into the exe), plus dist/SHA256SUMS.
#
#   scripts/release.sh [--no-build] [OUT_DIR]      (default OUT_DIR: dist/)
#
# --no-build packages the programs already built in build/win64 and build/win32 (the release
# check in the test run uses it); otherwise both are built first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

build=1
if [ "${1:-}" = --no-build ]; then build=; shift; fi
out=${1:-$root/dist}
mkdir -p "$out"
out=$(cd "$out" && pwd)

version=$(sed -n 's/^project(Qintaro VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }
targets=(win32 win64)

if [ -n "$build" ]; then
  scripts/deps.sh "${targets[@]}"
  for t in "${targets[@]}"; do
    [ -f "build/$t/CMakeCache.txt" ] || cmake --preset "$t" >/dev/null
    echo "== building $t"
    log=build/$t/release-build.log
    cmake --build --preset "$t" --target qintaro >"$log" 2>&1 \
      || { grep -E 'error|Error ' "$log" >&2; echo "release: the $t build failed (log: $log)" >&2; exit 1; }
  done
fi

# Files in the zips carry the time of the commit they were built from, so that the same tree
# gives the same zips.
if stamp=$(git log -1 --format=%ct 2>/dev/null); then
  commit=$(git rev-parse HEAD)
  [ -z "$(git status --porcelain --untracked-files=no)" ] || commit="$commit with uncommitted changes"
else
  stamp=$(date +%s); commit="(not a git checkout)"
fi

# The user's README: what it plays and how it is worked; the keys are README.md's table.
user_readme() {  # user_readme TARGET
  local bits=64; [ "$1" = win32 ] && bits=32
  cat <<EOF
Qintaro $version for $bits-bit Windows

Qintaro plays Flash Video (.flv) files in a small window of its own, with a control bar
and full screen. It is one program, qintaro.exe: copy it anywhere and run it; it needs no
installation and no other file.

To play a video: start qintaro.exe with the file's path (qintaro.exe D:\\Videos\\clip.flv),
drop the file on the window, or choose Qintaro > Open New Video (Ctrl+O). Once Qintaro has
run, a double-click on an .flv file opens it in Qintaro.

What it plays: FLV files with Sorenson Spark (H.263), On2 VP6 (also with transparency),
H.264 or Screen Video (versions 1 and 2) pictures, and MP3, AAC, ADPCM, Nellymoser, Speex
or PCM sound; and MP4 files.

To save a video, or a stretch of it, as MP4 (for a phone, an editor or a web site): right
click on the picture, Save as MP4... or Save Clip as MP4... (the keys below).

Live comments: a live-stream recording whose comment file lies beside it (name.flv and
name.xml, as the recorders save them) plays with its comments flying over the picture. The
right-click menu's Comments submenu turns them off and on, loads another comment file, and
sets their opacity, their density and their timing.

Long recordings: PgDn and PgUp open the next and the previous video of the folder; a
recording cut into parts by its recorder plays on from one part to the next by itself; a
video left part way opens again where it was left (Home goes back to its start); S saves
the picture on the screen in the Pictures folder. Where videos were left is kept in
%APPDATA%\\Qintaro\\playback-positions.txt.

Keys and mouse:

EOF
  awk '/^Keys and mouse actions:/ {f = 1; next}
       f && /^\|/ {
         if (++n <= 2) next   # the heading and its rule
         line = $0; sub(/^\| */, "", line); sub(/ *\|$/, "", line); split(line, a, / *\| */)
         gsub(/\*\*|`/, "", a[1]); gsub(/\*\*|`/, "", a[2])
         printf "  %s\n      %s\n", a[1], a[2]; next }
       f && n > 0 { exit }' README.md
  cat <<EOF

Licences of the libraries inside the program: THIRD-PARTY-NOTICES.txt.
EOF
}

# A section of the notices: a heading, then a file as it is.
section() {  # section TITLE FILE
  [ -f "$2" ] || { echo "release: missing $2" >&2; exit 1; }
  printf '\n\n%s\n%s\n\n' "$1" "$(printf '=%.0s' $(seq 1 ${#1}))"
  cat "$2"
}

notices() {  # notices TARGET
  local t=$1 triplet prefix tag ffmpeg_version configure_line ffmpeg_origin dav1d=
  case $t in win64) triplet=x86_64-w64-mingw32 ;; win32) triplet=i686-w64-mingw32 ;; esac
  prefix=$(sed -n 's/^QINTARO_FFMPEG_PREFIX:PATH=//p' "build/$t/CMakeCache.txt")
  [ -d "$prefix/lib" ] || { echo "release: no FFmpeg for $t at '$prefix'" >&2; exit 1; }
  tag=$(basename "$prefix"); tag=${tag#ffmpeg-}; ffmpeg_version=${tag%-"$t"-*}
  # The configure line as FFmpeg recorded it in its own library.
  configure_line=$(strings -n 16 "$prefix/lib/libavutil.a" | grep -m1 -- '--target-os=' || true)
  [ -n "$configure_line" ] || { echo "release: no configure line in $prefix/lib/libavutil.a" >&2; exit 1; }
  configure_line=$(sed -E 's/--prefix=[^ ]* ?//' <<<"$configure_line")  # where it was installed here
  # The notices say LGPL: a configuration that brings in GPL or non-free parts must not ship as such.
  case "$configure_line" in
    *--enable-gpl*|*--enable-version3*|*--enable-nonfree*)
      echo "release: FFmpeg for $t is configured with GPL or non-free parts; the notices would be wrong" >&2; exit 1 ;;
  esac
  local notices=$prefix/share/notices
  [ -f "$notices/ffmpeg-origin" ] || { echo "release: $notices/ffmpeg-origin is missing" >&2; exit 1; }
  ffmpeg_origin=$(cat "$notices/ffmpeg-origin")
  case "$configure_line" in *libdav1d*) dav1d=1 ;; esac
  [ -e "$prefix/lib/libdav1d.a" ] && dav1d=1
  local xml
  xml=$(sed -n 's/^QINTARO_TINYXML2_PREFIX:PATH=//p' "build/$t/CMakeCache.txt")
  [ -f "$xml/share/notices/tinyxml2-origin" ] || { echo "release: no TinyXML-2 for $t at '$xml'" >&2; exit 1; }

  cat <<EOF
Third-party notices for Qintaro $version ($t)
=============================================

qintaro.exe is statically linked: the libraries below are inside it. Each keeps its own
licence, given in full further down.

- FFmpeg $ffmpeg_version (libavformat, libavcodec, libswscale, libswresample, libavutil):
  GNU Lesser General Public License, version 2.1 or later.
- zlib (Debian package libz-mingw-w64): the zlib licence.
- The mingw-w64 runtime and its winpthreads library (Debian package mingw-w64-$( [ "$t" = win64 ] && echo x86-64 || echo i686 )-dev):
  the licences in the mingw-w64 copyright file below (ZPL 2.1, MIT-style and public domain
  for the parts linked into a program).
- libstdc++ and libgcc of GCC (Debian package gcc-mingw-w64-base, the $triplet-g++-posix
  compiler): GNU General Public License version 3 with the GCC Runtime Library Exception 3.1,
  which allows a program compiled with GCC to be distributed under terms of its maker's choice.
EOF
  if [ -n "$dav1d" ]; then
    echo "- dav1d (AV1 decoding, from $(cat "$prefix/share/notices/dav1d-origin")): the 2-clause BSD licence."
  fi
  echo "- TinyXML-2 (reading live-comment files, from $(cat "$xml/share/notices/tinyxml2-origin")): the zlib licence."
  cat <<EOF

FFmpeg: source, configuration, and the terms for static linking
---------------------------------------------------------------

The FFmpeg in this program is built from $ffmpeg_origin;
https://sources.debian.org/src/ffmpeg/ shows it. It was configured with:

  $configure_line

by the script scripts/build-ffmpeg.sh of Qintaro's source. It enables no part of FFmpeg under
the GPL and nothing non-free (no --enable-gpl, --enable-version3 or --enable-nonfree), so the
library in this program is under the LGPL 2.1 or later, whatever the copyright files below say
of parts of FFmpeg that are not built here.

The LGPL lets a program that is not itself under the LGPL link the library statically when
the user can change the library and link the program again with the changed version
(section 6). Those terms are met by Qintaro's source repository being the program's complete
source: it holds all of Qintaro's code, scripts/build-ffmpeg.sh that fetches and builds FFmpeg,
and the build that links it (CMake presets win32 and win64), so anyone can rebuild FFmpeg
changed as they wish and link qintaro.exe against it. This program was built from commit
$commit of that repository.
EOF
  section "FFmpeg: its licence file" "$prefix/share/notices/ffmpeg-LICENSE.md"
  if [ -f "$prefix/share/notices/ffmpeg-copyright" ]; then
    section "FFmpeg: Debian's copyright file" "$prefix/share/notices/ffmpeg-copyright"
  fi
  section "zlib: Debian's copyright file" /usr/share/doc/libz-mingw-w64/copyright
  section "mingw-w64 runtime and winpthreads: Debian's copyright file" \
    "/usr/share/doc/mingw-w64-$( [ "$t" = win64 ] && echo x86-64 || echo i686 )-dev/copyright"
  section "GCC (libstdc++, libgcc) with the GCC Runtime Library Exception: Debian's copyright file" \
    /usr/share/doc/gcc-mingw-w64-base/copyright
  if [ -n "$dav1d" ]; then
    section "dav1d: its licence" "$prefix/share/notices/dav1d-COPYING"
  fi
  section "TinyXML-2: its licence" "$xml/share/notices/tinyxml2-LICENSE.txt"
  section "GNU Lesser General Public License, version 2.1 (FFmpeg)" /usr/share/common-licenses/LGPL-2.1
  section "GNU General Public License, version 3 (GCC's runtime, with the exception above)" \
    /usr/share/common-licenses/GPL-3
}

crlf() { sed 's/$/\r/'; }  # Notepad on older Windows shows bare line feeds as one line

: >"$out/SHA256SUMS.new"
[ -f "$out/SHA256SUMS" ] && grep -v -E "qintaro-$version-($(IFS='|'; echo "${targets[*]}"))\.zip$" "$out/SHA256SUMS" >"$out/SHA256SUMS.new" || true
for t in "${targets[@]}"; do
  exe=build/$t/src/app/qintaro.exe
  [ -f "$exe" ] || { echo "release: $exe is not built" >&2; exit 1; }
  name=qintaro-$version-$t
  stage=$(mktemp -d)
  mkdir "$stage/$name"
  cp "$exe" "$stage/$name/qintaro.exe"
  user_readme "$t" | crlf >"$stage/$name/README.txt"
  notices "$t" | crlf >"$stage/$name/THIRD-PARTY-NOTICES.txt"
  (cd "$stage/$name" && sha256sum qintaro.exe README.txt THIRD-PARTY-NOTICES.txt >SHA256SUMS.txt)
  find "$stage" -exec touch -h -d "@$stamp" {} +
  rm -f "$out/$name.zip"
  (cd "$stage" && find "$name" | LC_ALL=C sort | TZ=UTC zip -q -X "$out/$name.zip" -@)
  rm -rf "$stage"
  (cd "$out" && sha256sum "$name.zip") >>"$out/SHA256SUMS.new"
  echo "$out/$name.zip"
done
sort -k2 "$out/SHA256SUMS.new" >"$out/SHA256SUMS" && rm -f "$out/SHA256SUMS.new"
echo "$out/SHA256SUMS"
