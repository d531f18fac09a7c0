#!/usr/bin/env bash
# Runs a 32-bit Windows program (PE32) under 32-bit Wine and returns its exit code unchanged.
# This kernel runs no 32-bit code, so the 32-bit Wine runs under emulation: qemu-i386 (Debian's
# qemu-user from bookworm-backports, static) is the binfmt_misc handler for i386 ELF, inside an
# i386 Debian chroot that holds wine, wine32 and fonts-wine.
#
# Nothing on the host changes: each run gets a user and mount namespace of its own, in which a
# private binfmt_misc instance carries the handler and the chroot's mounts live. Both vanish with
# the namespace, whatever way the run ends; no i386 architecture is added to the host's dpkg.
# The chroot is made once by debootstrap and cached under the project's cache folder, keyed by
# what it holds; the 32-bit Wine prefix (WINEARCH=win32) is made on first use.
#
# The program gets the X display in DISPLAY (the run's Xvfb); when none is set, a private Xvfb
# is started for this run and stopped afterwards. Its sound device is the one QINTARO_SOUND names,
# as for the 64-bit rig (scripts/lib/sound.sh): by default the run's PulseAudio null sink, which
# the chroot's Wine reaches through the server's socket under /tmp (the chroot shows the host's
# /tmp), with the chroot's own PulseAudio client library.
#
#   scripts/win32-rig.sh PROGRAM.exe [ARGS...]
#   scripts/win32-rig.sh --prepare          only sets up the chroot and the prefix
#   scripts/win32-rig.sh --chroot           only sets up the chroot (it needs no display)
#   scripts/win32-rig.sh --stop             stops the prefix's Wine server
#
# QINTARO_WIN32_WINEPREFIX overrides the prefix (default: QINTARO_WINEPREFIX with "-win32"
# appended, or the cache folder's wineprefix-win32); QINTARO_CACHE moves the cache folder.
set -u
here=$(cd "$(dirname "$0")" && pwd)
project=$(dirname "$here")

cache=${QINTARO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qintaro}
if [ -n "${QINTARO_WIN32_WINEPREFIX:-}" ]; then prefix=$QINTARO_WIN32_WINEPREFIX
elif [ -n "${QINTARO_WINEPREFIX:-}" ]; then prefix=$QINTARO_WINEPREFIX-win32
else prefix=$cache/wineprefix-win32
fi

suite=bookworm
mirror=${QINTARO_DEBIAN_MIRROR:-http://deb.debian.org/debian}
packages=(wine wine32 fonts-wine libpulse0 pulseaudio-utils)
key=$(printf '%s\n' "$suite" i386 minbase "${packages[@]}" | sha256sum | cut -c1-12)
sysroot=$cache/chroot-i386-$suite-$key
qemu=/usr/bin/qemu-i386

say() { echo "win32-rig: $*" >&2; }
. "$here/lib/prefix-fonts.sh"

[ -x "$qemu" ] || { say "$qemu is missing (scripts/deps.sh installs qemu-user from bookworm-backports)"; exit 127; }
if [ "$(id -u)" -ne 0 ]; then say "needs root for its namespaces and the chroot"; exit 125; fi

# Runs "$@" in a new user and mount namespace where the ids 0..65535 stand for themselves (so
# dpkg in the chroot can hand files to its system users), with a private binfmt_misc instance
# whose only entry sends i386 ELF programs to qemu-i386. The F flag makes the kernel open qemu
# now, so it need not exist inside the chroot.
in_namespace() {
  local sync ns
  sync=$(mktemp -u) && mkfifo "$sync" || return 125
  unshare --user --mount --propagation private -- bash -c '
    read -r _ <"$0"
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || exit 125
    m="\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00"
    k="\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff"
    echo ":qintaro-i386:M::$m:$k:'"$qemu"':F" >/proc/sys/fs/binfmt_misc/register || exit 125
    exec "$@"' "$sync" "$@" &
  local pid=$! self
  self=$(readlink /proc/self/ns/user)
  # The maps can be written once the child has its new user namespace.
  for _ in $(seq 200); do
    ns=$(readlink "/proc/$pid/ns/user" 2>/dev/null) || break
    [ "$ns" != "$self" ] && break
    sleep 0.01
  done
  if echo '0 0 65536' >"/proc/$pid/uid_map" && echo '0 0 65536' >"/proc/$pid/gid_map"; then
    echo go >"$sync"
  else
    kill "$pid" 2>/dev/null
  fi
  rm -f "$sync"
  wait "$pid"
}

# Inside the namespace: bind what the chroot needs from the host under the same paths, then run
# the command in the chroot. Host paths that a program is given (the work tree, fixtures, the
# prefix) are visible at the same place, so Wine's Z: drive finds them.
chroot_script='
  root=$1; shift
  binds=$1; shift
  for d in $binds; do
    mkdir -p "$root$d" && mount --rbind "$d" "$root$d" || { echo "win32-rig: cannot mount $d" >&2; exit 125; }
  done
  for d in /dev /proc /sys /tmp; do
    mount --rbind "$d" "$root$d" || { echo "win32-rig: cannot mount $d" >&2; exit 125; }
  done
  # The host'\''s own 64-bit programs that a test hands to Wine (the drop tool) run here too, on
  # the host'\''s libraries: a 32-bit system has neither the 64-bit loader nor those folders.
  for d in /usr/lib/x86_64-linux-gnu /usr/lib64; do
    [ -d "$d" ] || continue
    mkdir -p "$root$d" && mount --rbind "$d" "$root$d" || { echo "win32-rig: cannot mount $d" >&2; exit 125; }
  done
  [ -e "$root/lib64" ] || ln -s usr/lib64 "$root/lib64"
  cp -f /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null
  # The same working folder as outside, so a relative path means what it means there.
  exec chroot "$root" /bin/sh -c '\''cd "$0" 2>/dev/null; exec "$@"'\'' "$PWD" "$@"'

# The host folders to show inside the chroot: the first folder of each absolute path the run
# may touch, except the system's own, which come from the chroot.
host_binds() {
  local p top list=" "
  for p in "$@"; do
    case "$p" in --*=/*) p=${p#*=} ;; esac
    case "$p" in /*) ;; *) continue ;; esac
    top=${p#/}; top=/${top%%/*}
    case "$top" in /|/usr|/etc|/bin|/sbin|/lib|/lib32|/lib64|/libx32|/var|/proc|/sys|/dev|/tmp|/run|/boot) continue ;; esac
    [ -d "$top" ] || continue   # a switch such as /c, not a folder
    case "$list" in *" $top "*) ;; *) list+="$top " ;; esac
  done
  echo "$list"
}

in_chroot() {
  local binds
  binds=$(host_binds "$project" "$PWD" "$prefix" "$cache" "$@")
  in_namespace bash -c "$chroot_script" chroot-run "$sysroot" "$binds" "$@"
}

setup_chroot() {
  [ -f "$sysroot/.qintaro-ready" ] && return 0
  command -v debootstrap >/dev/null || { say "debootstrap is missing (scripts/deps.sh installs it)"; return 1; }
  local new=$sysroot.new log=$cache/chroot-i386.log
  echo "== setting up 32-bit Wine under emulation (an i386 Debian chroot, about 6 minutes, only once; beside the builds in a test run)" >&2
  rm -rf "$new"
  mkdir -p "$new"
  # The first stage only unpacks; the second runs the chroot's own programs, under emulation.
  { debootstrap --arch=i386 --variant=minbase --foreign "$suite" "$new" "$mirror" &&
    # In a user namespace no device node can be made: debootstrap is told it runs in a container,
    # where it takes the host's /dev (bound in by chroot_script) instead of making its own.
    in_namespace bash -c "$chroot_script" chroot-run "$new" "" /usr/bin/env container=lxc \
      /debootstrap/debootstrap --second-stage &&
    in_namespace bash -c "$chroot_script" chroot-run "$new" "" /bin/sh -c '
      export DEBIAN_FRONTEND=noninteractive
      apt-get update -qq &&
      apt-get install -y -qq --no-install-recommends '"${packages[*]}"' &&
      apt-get clean'
  } >"$log" 2>&1 || { tail -n 40 "$log" >&2; say "could not make the i386 chroot; full log in $log"; return 1; }
  rm -rf "$sysroot" && mv "$new" "$sysroot" && touch "$sysroot/.qintaro-ready"
  # Older chroots of this rig hold what was installed before; they are not used any more.
  local old
  for old in "$cache"/chroot-i386-*; do
    [ "$old" = "$sysroot" ] || [ "$old" = "$sysroot.new" ] || rm -rf "$old"
  done
}

# WINEDLLOVERRIDES reaches Wine from the environment: the sound set-up adds to it.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
wine_env=(
  env -u LD_LIBRARY_PATH -u LD_PRELOAD
  PATH=/usr/local/bin:/usr/bin:/bin
  WINEPREFIX="$prefix" WINEARCH=win32
  WINEDEBUG="${WINEDEBUG:--all}"
  # Tests read it: a program here runs under emulation, several times slower than the machine.
  QINTARO_EMULATED=1
)
wine=/usr/lib/wine/wine

setup_prefix() {
  [ -f "$prefix/.qintaro-ready" ] && return 0
  echo "== creating the 32-bit Wine prefix, about 3 minutes, only once" >&2
  rm -rf "$prefix"
  mkdir -p "$prefix"
  in_chroot "${wine_env[@]}" /bin/sh -c '
    "$0" wineboot.exe --init >/dev/null 2>&1
    # Windows live on a Wine desktop of a fixed size that draws their frames itself, so every
    # display (a bare Xvfb without a window manager included) shows the same screen.
    "$0" reg.exe add "HKCU\\Software\\Wine\\Explorer" /v Desktop /d Default /f >/dev/null 2>&1
    "$0" reg.exe add "HKCU\\Software\\Wine\\Explorer\\Desktops" /v Default /d 1280x1024 /f >/dev/null 2>&1
    /usr/lib/wine/wineserver -w' "$wine"
  [ -f "$prefix/system.reg" ] || { say "could not create the Wine prefix $prefix"; return 1; }
  touch "$prefix/.qintaro-ready"
}

mkdir -p "$cache" "$(dirname "$prefix")"
(
  # One set-up at a time: ctest may start several programs at once on a fresh machine.
  flock 9
  setup_chroot || exit 1
  [ "${1:-}" = --chroot ] && exit 0
  setup_prefix && install_prefix_fonts "$prefix" "$sysroot/usr/share/wine/fonts"
) 9>"$cache/win32-rig.lock" || exit 125
if [ "${1:-}" = --chroot ]; then exit 0; fi

if [ "${1:-}" = --prepare ]; then exit 0; fi
if [ "${1:-}" = --stop ]; then
  in_chroot "${wine_env[@]}" /usr/lib/wine/wineserver -k 2>/dev/null
  exit 0
fi
[ $# -gt 0 ] || { echo "usage: win32-rig.sh PROGRAM.exe [ARGS...] | --prepare" >&2; exit 2; }

if [ -z "${DISPLAY:-}" ]; then
  . "$here/lib/xvfb.sh"
  start_xvfb || exit 125
fi
. "$here/lib/sound.sh"
start_sound || exit 125
# Wine's own background programs (services.exe, a wineboot that an emulated start can leave
# hanging) inherit the program's output; left running they keep ctest waiting on it long after
# the program ended. So the rig waits for them to end on their own, then ends what is left.
in_chroot "${wine_env[@]}" HOME="$HOME" DISPLAY="$DISPLAY" /bin/sh -c '
  "$@"; rc=$?
  timeout 30 /usr/lib/wine/wineserver -w || /usr/lib/wine/wineserver -k
  exit $rc' wine-run "$wine" "$@"
