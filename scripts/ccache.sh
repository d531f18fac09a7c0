#!/bin/sh
# The compiler launcher of every build (CMakePresets.json): ccache, with its cache in the
# project's cache folder, so a fresh build tree (every CI run has one) recompiles only what
# changed. Paths are hashed relative to the work tree. Without ccache the compiler runs as is.
cache=${QINTARO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qintaro}
export CCACHE_DIR="${CCACHE_DIR:-$cache/ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd "$(dirname "$0")/.." && pwd)}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-4G}"
if command -v ccache >/dev/null 2>&1; then exec ccache "$@"; fi
exec "$@"
