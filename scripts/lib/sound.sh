# Sourced by the Wine rigs and the test script: the sound device that Windows programs get.
# QINTARO_SOUND chooses it:
#
#   null-sink (the default)  a private PulseAudio server whose only sink, "qintaro", is a null
#                            sink: it takes sound at the pace of a real sound card and drops it.
#                            Wine's pulse driver is the only sound driver loaded, so a program
#                            either plays through that sink or has no device at all (never a
#                            stray ALSA device that takes sound at another pace). The sink's
#                            monitor source records what was played: QINTARO_SOUND_RECORDER names
#                            the recorder (scripts/record-sound.sh), QINTARO_SOUND_DIR a folder
#                            for its recordings (the server's own, under /tmp, removed with it).
#   none                     no sound device: every Wine sound driver is left out, so WASAPI
#                            finds no endpoint and waveOut no driver.
#   system                   whatever the machine offers (the user's own sound server or card),
#                            for a person running the program.
#
#   start_sound     exports what Wine and the recorder need (PULSE_SERVER and the like, and
#                   WINEDLLOVERRIDES); starts the server when none is running for this run yet,
#                   and registers its stop (lib/on-exit.sh); returns 1 when it could not start.
#
# A server already exported by a caller (scripts/test.sh starts one for its whole run) is used as
# it is: one server a run, started in about a fifth of a second when a rig runs on its own.

. "$(dirname "${BASH_SOURCE[0]}")/on-exit.sh"
qintaro_sound_pid=
qintaro_sound_dir=

# Appends Wine DLL overrides to the ones in force (the rig's defaults or the caller's).
qintaro_add_overrides() {
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}$1"
}

qintaro_sound_running() {
  [ -n "${PULSE_SERVER:-}" ] && [ "${QINTARO_SOUND_SERVER:-}" = "$PULSE_SERVER" ] &&
    timeout 5 pactl list short sinks 2>/dev/null | grep -q '^[0-9]*[[:space:]]qintaro[[:space:]]'
}

stop_sound() {
  if [ -n "$qintaro_sound_pid" ]; then
    kill "$qintaro_sound_pid" 2>/dev/null && wait "$qintaro_sound_pid" 2>/dev/null
  fi
  [ -n "$qintaro_sound_dir" ] && rm -rf "$qintaro_sound_dir"
  qintaro_sound_pid=
  qintaro_sound_dir=
  return 0
}

start_sound() {
  case "${QINTARO_SOUND:-null-sink}" in
    none)
      qintaro_add_overrides 'winepulse.drv,winealsa.drv,wineoss.drv=d'
      unset QINTARO_SOUND_RECORDER QINTARO_SOUND_DIR
      return 0 ;;
    system)
      unset QINTARO_SOUND_RECORDER QINTARO_SOUND_DIR
      return 0 ;;
    null-sink) ;;
    *) echo "QINTARO_SOUND must be null-sink, none or system, not '$QINTARO_SOUND'" >&2; return 1 ;;
  esac
  qintaro_add_overrides 'winealsa.drv,wineoss.drv=d'
  export QINTARO_SOUND_RECORDER
  QINTARO_SOUND_RECORDER=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/record-sound.sh
  qintaro_sound_running && return 0
  command -v pulseaudio >/dev/null && command -v pactl >/dev/null ||
    { echo "PulseAudio is not installed (scripts/deps.sh installs it)" >&2; return 1; }

  # Under /tmp, which the 32-bit rig's chroot shows at the same path, so its Wine reaches the
  # socket too. The server's state and settings (its cookie) stay in here (its HOME), and so do
  # the clients' (PULSE_COOKIE, PULSE_CLIENTCONFIG): nothing in the user's home.
  on_exit stop_sound
  qintaro_sound_dir=$(mktemp -d /tmp/qintaro-sound.XXXXXX) || return 1
  local dir=$qintaro_sound_dir
  cat >"$dir/server.pa" <<PA
load-module module-null-sink sink_name=qintaro rate=48000 channels=2 sink_properties=device.description=Qintaro
set-default-sink qintaro
set-default-source qintaro.monitor
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
PA
  # A client that loses the server must not start one of its own with the user's settings.
  echo 'autospawn = no' >"$dir/client.conf"
  export PULSE_SERVER=unix:$dir/native PULSE_COOKIE=$dir/cookie PULSE_CLIENTCONFIG=$dir/client.conf
  export QINTARO_SOUND_SERVER=$PULSE_SERVER QINTARO_SOUND_DIR=$dir
  # No shared memory between server and clients: the 32-bit Wine runs under emulation in a
  # chroot, where the socket alone is sure to work. No real-time scheduling to ask for either.
  HOME=$dir XDG_CONFIG_HOME=$dir PULSE_RUNTIME_PATH=$dir PULSE_STATE_PATH=$dir \
    pulseaudio -n -F "$dir/server.pa" --daemonize=no --use-pid-file=no --exit-idle-time=-1 \
      --disable-shm=yes --realtime=no --high-priority=no --log-target=file:"$dir/server.log" \
      </dev/null >/dev/null 2>&1 &
  qintaro_sound_pid=$!
  local i
  for i in $(seq 100); do
    qintaro_sound_running && return 0
    kill -0 "$qintaro_sound_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "the PulseAudio server did not start:" >&2
  cat "$dir/server.log" >&2 2>/dev/null
  stop_sound
  return 1
}
