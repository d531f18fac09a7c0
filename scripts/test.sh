#!/usr/bin/env bash
# Builds Qintaro for Linux (engine), 64-bit and 32-bit Windows, and runs every test in one ctest
# run on a private X display and a private sound server: the native ones directly, the win64 ones
# under Wine, the win32 ones under 32-bit Wine in emulation (scripts/win32-rig.sh). Installs what
# is missing first.
# It prints one line per step as the step starts, then the tests and ctest's summary; anything
# else only when something fails.
#
#   scripts/test.sh [extra ctest arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/lib/steps.sh

# The i386 chroot of the 32-bit tests is made (once) from Debian's packages under emulation,
# mostly waiting on the network and one emulated process: it runs beside the builds.
scripts/deps.sh --packages native win64 win32
mkdir -p build
scripts/win32-rig.sh --chroot >build/chroot.log 2>&1 &
chroot_job=$!
scripts/deps.sh native win64 win32

mkdir -p build
for preset in native win64 win32; do
  log=build/$preset.log
  # Configured every time (a second or two): a tree made before its lists changed would not know
  # the targets the build preset names.
  [ -f "build/$preset/CMakeCache.txt" ] || step "configuring the $preset build"
  cmake --preset "$preset" >"$log" 2>&1 || fail_with_log "$log" "configuring $preset failed"
  step "building $preset$(first_time "build/$preset/.qintaro-built" "${build_minutes[$preset]}" "${build_minutes_warm[$preset]}" "$preset")"
  cmake --build --preset "$preset" >"$log" 2>&1 || fail_with_log "$log" "the $preset build failed"
  touch "build/$preset/.qintaro-built"
  built_once "$preset"
done

# The sanitizer trees: asan (AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer,
# clang; also builds the libFuzzer targets) and tsan (ThreadSanitizer): the engine's tests and the
# replay of every kept fuzz input. Their tests ("asan.*", "tsan.*") join the one ctest run below.
for preset in asan tsan; do
  log=build/$preset.log
  [ -f "build/$preset/CMakeCache.txt" ] || step "configuring the $preset build"
  cmake --preset "$preset" >"$log" 2>&1 || fail_with_log "$log" "configuring $preset failed"
  step "building $preset"
  cmake --build --preset "$preset" >"$log" 2>&1 || fail_with_log "$log" "the $preset build failed"
done

wait "$chroot_job" || fail_with_log build/chroot.log "setting up the i386 chroot failed"
grep -h '^== ' build/chroot.log || true

# One X server for the whole run: the Windows tests of both builds open real windows on it.
. scripts/lib/xvfb.sh
start_xvfb '
  for p in "${QINTARO_WINEPREFIX:-${QINTARO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qintaro}/wineprefix}"; do
    WINEPREFIX=$p /usr/lib/wine/wineserver -k 2>/dev/null || true
  done'

# And one sound server: a null sink that plays in real time, whose monitor the tests record
# (scripts/lib/sound.sh); each Windows program of the run plays through it.
. scripts/lib/sound.sh
start_sound

scripts/wine-rig.sh --prepare
scripts/win32-rig.sh --prepare

step "testing: native, win64 and win32 (about 20 minutes)"
ctest --test-dir build/native --output-on-failure --parallel 2 "$@" | grep --line-buffered -v -E '^(Test project|Internal ctest|UpdateCTestConfiguration|Parse Config|   Site:|   Build name:|Add coverage|Constructing|Checking test|Test command:|Updating test list|Start .*:|Test timeout|Setting up|Cleaning up|$)'
