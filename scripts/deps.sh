#!/usr/bin/env bash
# Installs what building, running and testing Qintaro needs on Debian 12, and builds the static
# FFmpeg (with dav1d) of each target named (default: win64 and win32), natively for the engine's
# tests, and the ffmpeg command the tests write their fixtures with. Idempotent and quiet: it says
# nothing unless something fails, and does nothing that is already done.
#
#   scripts/deps.sh [win64] [win32]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(win64 win32)

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  libz-mingw-w64-dev nasm cmake make pkg-config g++ dpkg-dev python3 file
  wine64 fonts-wine xvfb xauth imagemagick ffmpeg libx11-dev
  meson ninja-build zlib1g-dev
  libx264-dev libx265-dev libaom-dev libvpx-dev libopus-dev libmp3lame-dev libspeex-dev
  googletest libgtest-dev
)

sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
log=$(mktemp)
trap 'rm -f "$log"' EXIT
fail() { cat "$log" >&2; echo "deps: $*" >&2; exit 1; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done

# FFmpeg and dav1d are built from Debian's newest source packages, which are in the suite
# forky: a deb-src entry for that suite only (binaries keep coming from bookworm).
need_src=
forky=/etc/apt/sources.list.d/qintaro-forky-src.sources
if ! grep -qs '^Suites: forky$' "$forky"; then
  need_src=1
  $sudo tee "$forky" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: forky
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
fi
if [ -n "$need_src" ] || [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update -qq >"$log" 2>&1 || fail "apt-get update failed"
fi
if [ ${#missing[@]} -gt 0 ]; then
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >"$log" 2>&1 || fail "could not install: ${missing[*]}"
fi

for t in native tools "${targets[@]}"; do
  "$here/build-ffmpeg.sh" "$t" >/dev/null || fail "the FFmpeg build for $t failed"
done
