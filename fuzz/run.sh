#!/usr/bin/env bash
# Builds the fuzz targets through the asan preset (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, from the same source lists as the program) and runs each in turn
# for a set time, one at a time and niced, from a seed corpus of the test fixtures, the shared
# samples, fuzz/seeds/ and the inputs kept in fuzz/regressions/. A crashing, hanging or leaking
# input is copied into fuzz/regressions/<target>/, where the replay tests run it on every test run.
#
#   fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]     (default 180 s; targets: settings moviecheck engine comments)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-180}; shift || true
targets=${*:-settings moviecheck engine comments}
work=$root/build/fuzz
mkdir -p "$work"

if ! command -v clang++ >/dev/null || ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
  "$root/scripts/deps.sh" native
fi

cd "$root"
[ -f build/asan/CMakeCache.txt ] || cmake --preset asan >/dev/null
for t in $targets; do
  case $t in settings|moviecheck|engine|comments) ;; *) echo "unknown target: $t" >&2; exit 2 ;; esac
  nice cmake --build --preset asan --target "${t}_fuzzer" >/dev/null
done

corpus() {  # corpus NAME: the seed folder for a target
  local dir=$work/corpus-$1
  mkdir -p "$dir"
  case $1 in
    settings)
      cp "$here/seeds/settings"/* "$dir/" ;;
    moviecheck)
      cp "$root/resources/movie/player.swf" "$dir/" ;;
    comments)
      cp "$here/seeds/comments"/* "$dir/" ;;
    engine)
      "$root/tests/fixtures/make-fixtures.sh" "$work/fixtures" >/dev/null
      # Small seeds keep each run short: the fixtures, and the samples up to 1 MB.
      find "$work/fixtures" -name '*.flv' -size -1024k -exec cp {} "$dir/" \;
      if [ -d "$root/../shared/samples" ]; then
        find "$root/../shared/samples" -name '*.flv' -size -1024k -exec cp {} "$dir/" \;
      fi ;;
  esac
  if [ -d "$here/regressions/$1" ]; then cp "$here/regressions/$1"/* "$dir/" 2>/dev/null || true; fi
  echo "$dir"
}

for t in $targets; do
  case $t in
    settings)   extra="-max_len=4096" ;;
    moviecheck) extra="-max_len=256" ;;
    comments)   extra="-max_len=16384" ;;
    engine)     extra="-max_len=262144 -timeout=30 -rss_limit_mb=3072"
                # Sound-only inputs without a device play at the pace of the clock: a second
                # each keeps the runs coming.
                export QINTARO_FUZZ_PLAY_MS=${QINTARO_FUZZ_PLAY_MS:-1000} ;;
  esac
  fuzzer=$root/build/asan/fuzz/${t}_fuzzer
  seeds=$(corpus "$t")
  mkdir -p "$work/crashes-$t" "$work/work-$t"
  echo "== $t: $seconds s" >&2
  start=$(date +%s)
  set +e
  (cd "$work/crashes-$t" && nice -n 10 "$fuzzer" "$work/work-$t" "$seeds" $extra \
      -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/crashes-$t/" \
      2>&1 | tail -n 60 > "$work/$t.log")
  set -e
  echo "   ran $(( $(date +%s) - start )) s; log: $work/$t.log" >&2
  grep -E 'stat::number_of_executed_runs|cov:|ERROR' "$work/$t.log" | tail -n 4 >&2 || true
  for crash in "$work/crashes-$t"/crash-* "$work/crashes-$t"/timeout-* "$work/crashes-$t"/leak-* "$work/crashes-$t"/oom-*; do
    [ -e "$crash" ] || continue
    mkdir -p "$here/regressions/$t"
    cp -n "$crash" "$here/regressions/$t/"
    echo "   kept $(basename "$crash") in fuzz/regressions/$t/" >&2
  done
done
