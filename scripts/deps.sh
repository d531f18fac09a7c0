#!/usr/bin/env bash
# Installs what building, running and testing Qintaro needs on Debian 12, and builds the static
# FFmpeg (with dav1d) and the XML parser TinyXML-2 of each target named (default: win64 and win32; native: the same libraries
# for the engine's tests, benchmarks and fuzz targets, and the ffmpeg command that writes the
# test files). Idempotent: it does nothing that is already done, says in one line each step it
# starts, and nothing else unless it fails.
#
#   scripts/deps.sh [--packages] [win64] [win32] [native]     (--packages: only the packages)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
packages_only=
[ "${1:-}" = --packages ] && { packages_only=1; shift; }
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(win64 win32)

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  libz-mingw-w64-dev nasm cmake make pkg-config g++ dpkg-dev python3 file
  wine64 fonts-wine fonts-wqy-microhei fonts-symbola xvfb xauth imagemagick libx11-dev pulseaudio pulseaudio-utils
  googletest libgtest-dev ccache debootstrap
  clang libclang-rt-14-dev zip
  meson ninja-build zlib1g-dev
  libx264-dev libx265-dev libaom-dev libvpx-dev libopus-dev libmp3lame-dev libspeex-dev
)
# The 32-bit build runs under emulation (scripts/win32-rig.sh), with qemu-user 10 from
# bookworm-backports: bookworm's own 7.2 takes minutes per Wine start and then crashes.
qemu_version=10

sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
log=$(mktemp)
trap 'rm -f "$log"' EXIT
fail() { cat "$log" >&2; echo "deps: $*" >&2; exit 1; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
need_qemu=
case " ${targets[*]} " in
  *" win32 "*)
    have=$(dpkg-query -W -f='${Status} ${Version}' qemu-user 2>/dev/null || true)
    case "$have" in *"ok installed 1:$qemu_version".*|*"ok installed 1:1"[1-9].*) ;; *) need_qemu=1 ;; esac ;;
esac
need_backports=
if [ -n "$need_qemu" ] && [ ! -f /etc/apt/sources.list.d/qintaro-backports.sources ]; then
  need_backports=1
  $sudo tee /etc/apt/sources.list.d/qintaro-backports.sources >/dev/null <<'SRC'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
fi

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
if [ -n "$need_src" ] || [ -n "$need_backports" ] || [ ${#missing[@]} -gt 0 ] || [ -n "$need_qemu" ]; then
  echo "== installing Debian packages (${#missing[@]} missing), a few minutes, only once"
  $sudo apt-get update -qq >"$log" 2>&1 || fail "apt-get update failed"
fi
if [ ${#missing[@]} -gt 0 ]; then
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >"$log" 2>&1 || fail "could not install: ${missing[*]}"
fi
if [ -n "$need_qemu" ]; then
  # Only the emulator itself: its recommended qemu-user-binfmt would register handlers for good.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    qemu-user/bookworm-backports >"$log" 2>&1 || fail "could not install qemu-user from bookworm-backports"
fi

[ -n "$packages_only" ] && exit 0
for t in "${targets[@]}"; do
  case "$t" in native) builds=(native tools) ;; *) builds=("$t") ;; esac
  for b in "${builds[@]}"; do
    "$here/build-ffmpeg.sh" "$b" >/dev/null || fail "the FFmpeg build for $b failed"
  done
  "$here/build-tinyxml2.sh" "$t" >/dev/null || fail "the TinyXML-2 build for $t failed"
done
