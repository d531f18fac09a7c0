# Sourced by run.sh and test.sh: one line per step as it starts, and what a failed step says.

step() { echo "== $*"; }

# ", about N minutes the first time" while MARK does not exist yet, nothing afterwards.
first_time() { [ -e "$1" ] || echo ", about $2 the first time"; }

# Shows the end of a failed step's log, where the compiler or the tool said what went wrong.
fail_with_log() {
  local log=$1; shift
  grep -E -i -m 40 'error|fatal|undefined reference' "$log" >&2 || tail -n 40 "$log" >&2
  echo "$* (full log: $log)" >&2
  exit 1
}

# How long each build took from nothing on this 2-core machine under a load of 15 to 20 (native
# 278 s, win32 961 s; win64 compiles the same sources with the same compilers, taken as win32).
declare -A build_minutes=([native]="5 minutes" [win64]="16 minutes" [win32]="16 minutes")
