# Sourced by run.sh and test.sh: one line per step as it starts, and what a failed step says.

step() { echo "== $*"; }

# For a build tree that has not been built yet (MARK does not exist): ", about COLD, only once"
# when the compiler cache is empty, ", about WARM" when it holds earlier builds (a fresh clone,
# as in every CI run); nothing afterwards.
first_time() {
  [ -e "$1" ] && return 0
  local cache=${CCACHE_DIR:-${QINTARO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qintaro}/ccache}
  if [ -n "$(find "$cache" -type f -name '*R' -print -quit 2>/dev/null)" ]; then echo ", about $3"
  else echo ", about $2, only once"
  fi
}

# Shows the end of a failed step's log, where the compiler or the tool said what went wrong.
fail_with_log() {
  local log=$1; shift
  grep -E -i -m 40 'error|fatal|undefined reference' "$log" >&2 || tail -n 40 "$log" >&2
  echo "$* (full log: $log)" >&2
  exit 1
}

# How long each build took here (2 cores, load 15 to 20), from nothing: native 278 s, win32 961 s
# (win64 compiles the same sources with the same compilers, taken as win32); with the compiler
# cache warm, in a fresh clone, configuring included: 61, 46 and 40 s.
declare -A build_minutes=([native]="5 minutes" [win64]="16 minutes" [win32]="16 minutes")
declare -A build_minutes_warm=([native]="1 minute" [win64]="1 minute" [win32]="1 minute")
