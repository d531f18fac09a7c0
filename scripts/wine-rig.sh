#!/usr/bin/env bash
# Runs a Windows program under wine64 in the project's own Wine prefix and returns its exit code
# unchanged. The prefix is created on first use (no Mono or Gecko prompts, no menu entries).
# The program gets the X display in DISPLAY; when none is set, a private Xvfb is started for
# this run and stopped afterwards. Its sound device is the one QINTARO_SOUND names
# (scripts/lib/sound.sh): by default a PulseAudio null sink that plays in real time, started for
# this run unless the caller has one running; QINTARO_SOUND=none gives the program no device.
#
#   scripts/wine-rig.sh PROGRAM.exe [ARGS...]
#   scripts/wine-rig.sh --prepare          only creates the prefix
#
# QINTARO_WINEPREFIX overrides the prefix; QINTARO_CACHE moves the default one.
set -u

cache=${QINTARO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qintaro}
export WINEPREFIX=${QINTARO_WINEPREFIX:-$cache/wineprefix}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}

if [ -x /usr/lib/wine/wine64 ]; then wine=/usr/lib/wine/wine64
elif command -v wine64 >/dev/null 2>&1; then wine=$(command -v wine64)
else echo "wine-rig: wine64 is not installed (scripts/deps.sh installs it)" >&2; exit 127
fi

if [ -z "${DISPLAY:-}" ]; then
  . "$(dirname "$0")/lib/xvfb.sh"
  start_xvfb || exit 125
fi

mkdir -p "$(dirname "$WINEPREFIX")"
(
  # One creator at a time: ctest may start several programs at once on a fresh machine.
  flock 9
  if [ ! -f "$WINEPREFIX/.qintaro-ready" ]; then
    echo "== creating the 64-bit Wine prefix, about 30 s, only once" >&2
    "$wine" wineboot.exe --init >/dev/null 2>&1
    # Windows live on a Wine desktop of a fixed size that draws their frames itself, so every
    # display (a bare Xvfb without a window manager included) shows the same screen.
    "$wine" reg.exe add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    "$wine" reg.exe add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null 2>&1
    "${wine%/*}/wineserver" -w 2>/dev/null
    [ -f "$WINEPREFIX/system.reg" ] || { echo "wine-rig: could not create the Wine prefix $WINEPREFIX" >&2; exit 1; }
    touch "$WINEPREFIX/.qintaro-ready"
  fi
  . "$(dirname "$0")/lib/prefix-fonts.sh"
  install_prefix_fonts "$WINEPREFIX" /usr/share/wine/fonts
) 9>"$WINEPREFIX.lock" || exit 125

[ "${1:-}" = --prepare ] && exit 0
. "$(dirname "$0")/lib/sound.sh"
start_sound || exit 125
"$wine" "$@"
