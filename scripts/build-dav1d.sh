#!/usr/bin/env bash
# Builds the static dav1d (the AV1 decoder FFmpeg uses) for one target, from Debian's newest dav1d
# source package, with meson. Cached outside the work tree, keyed by the source version and the
# whole meson set-up, and reused when present.
#
#   scripts/build-dav1d.sh native|win64|win32      prints the install prefix on stdout
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/debian-source.sh"

target=${1:?usage: build-dav1d.sh native|win64|win32}
case "$target" in
  native) triplet= ;;
  win64) triplet=x86_64-w64-mingw32; family=x86_64; cpu=x86_64 ;;
  win32) triplet=i686-w64-mingw32;   family=x86;    cpu=i686 ;;
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac

cache=${QINTARO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qintaro}
mkdir -p "$cache/src"
version=$(newest_source_version dav1d)
tag=${version#*:}

cross=
if [ -n "$triplet" ]; then
  cross="[binaries]
c = '$triplet-gcc-posix'
ar = '$triplet-ar'
strip = '$triplet-strip'
windres = '$triplet-windres'
nasm = 'nasm'

[host_machine]
system = 'windows'
cpu_family = '$family'
cpu = '$cpu'
endian = 'little'"
fi
options=(
  --buildtype=release --default-library=static -Db_staticpic=true
  -Dbitdepths=8,16 -Denable_asm=true
  -Denable_tools=false -Denable_examples=false -Denable_tests=false -Denable_docs=false
)
key=$(printf '%s\n' "$version" "$cross" "${options[@]}" | sha256sum | cut -c1-12)
prefix="$cache/dav1d-$tag-$target-$key"
[ -f "$prefix/.done" ] && { echo "$prefix"; exit 0; }

exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.done" ] && { echo "$prefix"; exit 0; }
echo "== building the AV1 decoder dav1d ($target), about 2 minutes, only once" >&2

srcdir="$cache/src/dav1d-$tag"
unpack_source dav1d "$version" "$srcdir"

log="$cache/dav1d-$tag-$target-$key.log"
build="$cache/build-dav1d-$target-$key"
rm -rf "$build" "$prefix"
mkdir -p "$build"
# In a subshell of its own, so that its first failing step ends it (set -e does not act inside a
# command whose failure is tested).
set +e
(
  set -e
  crossarg=()
  if [ -n "$cross" ]; then
    printf '%s\n' "$cross" >"$build/cross.txt"
    crossarg=(--cross-file "$build/cross.txt")
  fi
  meson setup "$build/out" "$srcdir" --prefix="$prefix" --libdir=lib "${crossarg[@]}" "${options[@]}"
  nice -n 19 ninja -C "$build/out" -j"${QINTARO_JOBS:-2}"
  ninja -C "$build/out" install
  mkdir -p "$prefix/share/notices"
  cp "$srcdir/.origin" "$prefix/share/notices/dav1d-origin"
  cp "$srcdir/COPYING" "$prefix/share/notices/dav1d-COPYING"
) >"$log" 2>&1
rc=$?
set -e
if [ $rc -ne 0 ]; then
  tail -n 60 "$log" >&2; echo "build-dav1d: failed, full log in $log" >&2; exit 1
fi
rm -rf "$build"
touch "$prefix/.done"
echo "$prefix"
