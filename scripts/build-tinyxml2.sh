#!/usr/bin/env bash
# Builds the static TinyXML-2 (the XML parser that reads live-comment files) for one target, from
# Debian's newest tinyxml2 source package. It is one source file, compiled straight with the
# target's compiler. It reads only the buffer it is given: it opens no other file, fetches
# nothing, and knows no entities but XML's five and character references (a document type's own
# declarations are never read, so they cannot make text grow).
# Cached outside the work tree, keyed by the source version and the whole set-up.
#
#   scripts/build-tinyxml2.sh native|win64|win32      prints the install prefix on stdout
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/debian-source.sh"

target=${1:?usage: build-tinyxml2.sh native|win64|win32}
case "$target" in
  native) cxx=g++; ar=ar; flags=(-fPIC) ;;
  win64) cxx=x86_64-w64-mingw32-g++-posix; ar=x86_64-w64-mingw32-ar; flags=() ;;
  win32) cxx=i686-w64-mingw32-g++-posix; ar=i686-w64-mingw32-ar; flags=(-mstackrealign) ;;
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac

cache=${QINTARO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qintaro}
mkdir -p "$cache/src"
version=$(newest_source_version tinyxml2)
tag=${version#*:}
flags+=(-O2 -std=c++17)
key=$(printf '%s\n' "$version" "$cxx" "${flags[@]}" | sha256sum | cut -c1-12)
prefix="$cache/tinyxml2-$tag-$target-$key"
[ -f "$prefix/.done" ] && { echo "$prefix"; exit 0; }

exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.done" ] && { echo "$prefix"; exit 0; }
echo "== building the XML parser TinyXML-2 ($target), a few seconds, only once" >&2

srcdir="$cache/src/tinyxml2-$tag"
unpack_source tinyxml2 "$version" "$srcdir"

log="$cache/tinyxml2-$tag-$target-$key.log"
build="$cache/build-tinyxml2-$target-$key"
rm -rf "$build" "$prefix"
mkdir -p "$build"
set +e
(
  set -e
  mkdir -p "$prefix/include" "$prefix/lib" "$prefix/share/notices"
  cp "$srcdir/tinyxml2.h" "$prefix/include/"
  "$cxx" "${flags[@]}" -I"$prefix/include" -c "$srcdir/tinyxml2.cpp" -o "$build/tinyxml2.o"
  "$ar" rcs "$prefix/lib/libtinyxml2.a" "$build/tinyxml2.o"
  cp "$srcdir/.origin" "$prefix/share/notices/tinyxml2-origin"
  cp "$srcdir/LICENSE.txt" "$prefix/share/notices/tinyxml2-LICENSE.txt"
  if [ -f "$srcdir/debian/copyright" ]; then cp "$srcdir/debian/copyright" "$prefix/share/notices/tinyxml2-copyright"; fi
) >"$log" 2>&1
rc=$?
set -e
if [ $rc -ne 0 ]; then
  tail -n 60 "$log" >&2; echo "build-tinyxml2: failed, full log in $log" >&2; exit 1
fi
rm -rf "$build"
touch "$prefix/.done"
echo "$prefix"
