#!/usr/bin/env bash
# Runs a Windows test program under Wine with drive Q: on a filesystem of one megabyte, for the
# player's save onto a disk that fills up; the program is told the drive (--full-disk=Q:).
#
#   tests/win/full-disk.sh WINE-RIG PROGRAM.exe [ARGS...]
#
# The filesystem is a tmpfs mounted in a mount namespace of this run's own (unshare, as root):
# it is seen by nothing outside the run and goes with it. Wine's server opens the files of its
# programs, so it must start inside the namespace too: the run has a Wine prefix of its own (the
# usual one's name with "-fulldisk"), whose server from an earlier run is waited for first.
# Without root the case cannot be run: that fails, it does not pass.
set -euo pipefail
rig=${1:?usage: full-disk.sh WINE-RIG PROGRAM.exe [ARGS...]}
shift
if [ -x /usr/lib/wine/wineserver64 ]; then wineserver=/usr/lib/wine/wineserver64
elif [ -x /usr/lib/wine/wineserver ]; then wineserver=/usr/lib/wine/wineserver
else wineserver=$(command -v wineserver)
fi

if [ "${QINTARO_FULL_DISK_INSIDE:-}" != 1 ]; then
  cache=${QINTARO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qintaro}
  export QINTARO_WINEPREFIX=${QINTARO_WINEPREFIX:-$cache/wineprefix}-fulldisk
  if [ "$(id -u)" != 0 ] || ! unshare --mount true 2>/dev/null; then
    echo "full-disk: a small filesystem cannot be mounted here (needs root and unshare --mount)" >&2
    exit 1
  fi
  "$rig" --prepare
  WINEPREFIX=$QINTARO_WINEPREFIX "$wineserver" -w
  QINTARO_FULL_DISK_INSIDE=1 exec unshare --mount --propagation private "$0" "$rig" "$@"
fi

disk=$(mktemp -d "${TMPDIR:-/tmp}/qintaro-full-disk.XXXXXX")
mount -t tmpfs -o size=1m qintaro-full-disk "$disk"
ln -sfn "$disk" "$QINTARO_WINEPREFIX/dosdevices/q:"
set +e
"$rig" "$@" --full-disk=Q:
rc=$?
set -e
left=$(ls -A "$disk")
if [ -n "$left" ]; then
  echo "full-disk: left on the disk: $left" >&2
  rc=1
fi
rm -f "$QINTARO_WINEPREFIX/dosdevices/q:"
# The server ends a few seconds after its last program; the filesystem goes once it has.
WINEPREFIX=$QINTARO_WINEPREFIX "$wineserver" -w
umount "$disk"
rmdir "$disk"
exit $rc
