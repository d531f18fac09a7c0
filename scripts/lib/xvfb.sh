# Sourced by the scripts that need an X display. start_xvfb starts a private Xvfb on a free
# display number, exports DISPLAY, and stops the server when the calling shell exits; the stop is
# registered (lib/on-exit.sh) before the server starts, so no way out of the script leaves a
# server behind.
#
#   start_xvfb [extra cleanup command]     returns 1 (after stopping what it started) on failure

. "$(dirname "${BASH_SOURCE[0]}")/on-exit.sh"
qintaro_xvfb_pid=
qintaro_xvfb_cleanup=

stop_xvfb() {
  if [ -n "$qintaro_xvfb_cleanup" ]; then eval "$qintaro_xvfb_cleanup" || true; fi
  if [ -n "$qintaro_xvfb_pid" ]; then
    kill "$qintaro_xvfb_pid" 2>/dev/null && wait "$qintaro_xvfb_pid" 2>/dev/null
  fi
  qintaro_xvfb_pid=
  return 0
}

start_xvfb() {
  qintaro_xvfb_cleanup=${1:-}
  on_exit stop_xvfb
  local fifo number=
  fifo=$(mktemp -u) && mkfifo "$fifo" || return 1
  # Xvfb picks a free display number itself and writes it to the descriptor given.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  qintaro_xvfb_pid=$!
  read -r -t 20 number <"$fifo" || number=
  rm -f "$fifo"
  if [ -z "$number" ]; then echo "Xvfb did not start" >&2; stop_xvfb; return 1; fi
  export DISPLAY=":$number"
}
