# Sourced by the scripts that start helpers of their own (an X server, a sound server): each
# registers how to stop what it started, and when the calling shell exits, however it exits,
# they are stopped in the reverse order of their start. Several helpers share the one EXIT trap.
#
#   on_exit COMMAND     runs COMMAND (through eval) when the shell exits

[ -n "${qintaro_on_exit_loaded:-}" ] && return 0
qintaro_on_exit_loaded=1
qintaro_on_exit=()

run_on_exit() {
  local i
  for ((i = ${#qintaro_on_exit[@]} - 1; i >= 0; i--)); do
    eval "${qintaro_on_exit[i]}" || true
  done
  qintaro_on_exit=()
}

on_exit() {
  qintaro_on_exit+=("$1")
  trap 'run_on_exit' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}
