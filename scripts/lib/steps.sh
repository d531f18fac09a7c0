# Sourced by run.sh and test.sh: one line per step as it starts, and what a failed step says.

step() { echo "== $*"; }

# For a build tree that has not been built yet (MARK does not exist): ", about COLD, only once"
# when the compiler cache holds no earlier build of PRESET, ", about WARM" when it does (a fresh
# clone, as in every CI run); nothing afterwards. built_once PRESET notes such a build.
compiler_cache() { echo "${CCACHE_DIR:-${QINTARO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qintaro}/ccache}"; }
first_time() {  # MARK COLD WARM PRESET
  [ -e "$1" ] && return 0
  if [ -e "$(compiler_cache)/.built-$4" ]; then echo ", about $3"
  else echo ", about $2, only once"
  fi
}
built_once() { mkdir -p "$(compiler_cache)" && touch "$(compiler_cache)/.built-$1"; }

# Shows the end of a failed step's log, where the compiler or the tool said what went wrong.
fail_with_log() {
  local log=$1; shift
  grep -E -i -m 40 'error|fatal|undefined reference' "$log" >&2 || tail -n 40 "$log" >&2
  echo "$* (full log: $log)" >&2
  exit 1
}

# How long each build took here (2 cores), from nothing: native about 3 minutes, win64 and win32
# about 2 each (16 when the machine was loaded 15 to 20); with the compiler cache warm, in a fresh
# clone, configuring included: 61, 46 and 40 s.
declare -A build_minutes=([native]="3 minutes" [win64]="2 minutes" [win32]="2 minutes")
declare -A build_minutes_warm=([native]="1 minute" [win64]="1 minute" [win32]="1 minute")
