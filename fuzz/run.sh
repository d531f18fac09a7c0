#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and AddressSanitizer in their own folder and runs
# each in turn for a set time, one at a time and niced, from a seed corpus of the test fixtures,
# the shared samples and the inputs kept in fuzz/regressions/. A crashing input is copied into
# fuzz/regressions/<target>/, where the native regression test replays it.
#
#   fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]     (default 180 s; targets: settings moviecheck engine)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-180}; shift || true
targets=${*:-settings moviecheck engine}
build=$root/build/fuzz
mkdir -p "$build"

if ! command -v clang++ >/dev/null || ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
  apt-get install -y clang libclang-rt-14-dev
fi

cxx="clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -I$root/src"
san="-fsanitize=address,fuzzer-no-link"
ff=$(pkg-config --cflags --libs libavformat libavcodec libswscale libswresample libavutil)

build_target() {  # build_target NAME SOURCES...
  local name=$1; shift
  local objs=()
  for src in "$@"; do
    local obj=$build/$(basename "$src" .cpp).o
    if [ ! -e "$obj" ] || [ "$src" -nt "$obj" ]; then
      nice $cxx $san -c "$src" -o "$obj" $(pkg-config --cflags libavformat)
    fi
    objs+=("$obj")
  done
  nice $cxx -fsanitize=address,fuzzer "${objs[@]}" -o "$build/$name" $ff -pthread
}

engine_sources=$(ls "$root"/src/player/engine/*.cpp)

corpus() {  # corpus NAME: the seed folder for a target
  local dir=$build/corpus-$1
  mkdir -p "$dir"
  case $1 in
    settings)
      printf 'player.swf?file=clip.flv&autostart=true\0usefullscreen=false' > "$dir/seed1"
      printf 'C:\\movies\\a%%20b.swf?file=%%E2%%82%%AC+x.flv\0file=&autostart=TRUE&&x' > "$dir/seed2" ;;
    moviecheck)
      cp "$root/resources/movie/player.swf" "$dir/" ;;
    engine)
      "$root/tests/fixtures/make-fixtures.sh" "$build/fixtures" >/dev/null
      # Small seeds keep each run short: the fixtures, and the samples up to 1 MB.
      find "$build/fixtures" -name '*.flv' -size -1024k -exec cp {} "$dir/" \;
      if [ -d "$root/../shared/samples" ]; then
        find "$root/../shared/samples" -name '*.flv' -size -1024k -exec cp {} "$dir/" \;
      fi ;;
  esac
  if [ -d "$here/regressions/$1" ]; then cp "$here/regressions/$1"/* "$dir/" 2>/dev/null || true; fi
  echo "$dir"
}

for t in $targets; do
  case $t in
    settings)   build_target settings "$here/SettingsFuzz.cpp" "$root/src/player/MovieSettings.cpp"; extra="-max_len=4096" ;;
    moviecheck) build_target moviecheck "$here/MovieCheckFuzz.cpp" "$root/src/player/MovieSettings.cpp"; extra="-max_len=256" ;;
    engine)     build_target engine "$here/EngineFuzz.cpp" $engine_sources; extra="-max_len=262144 -timeout=30 -rss_limit_mb=3072"
                # Sound-only inputs play at the pace of the clock: a second each keeps the runs coming.
                export QINTARO_FUZZ_PLAY_MS=${QINTARO_FUZZ_PLAY_MS:-1000} ;;
    *) echo "unknown target: $t" >&2; exit 2 ;;
  esac
  seeds=$(corpus "$t")
  mkdir -p "$build/crashes-$t" "$build/work-$t"
  echo "== $t: $seconds s" >&2
  start=$(date +%s)
  set +e
  (cd "$build/crashes-$t" && nice -n 10 "$build/$t" "$build/work-$t" "$seeds" $extra \
      -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/crashes-$t/" \
      2>&1 | tail -n 40 > "$build/$t.log")
  set -e
  echo "   ran $(( $(date +%s) - start )) s; log: $build/$t.log" >&2
  grep -E 'stat::number_of_executed_runs|cov:|ERROR' "$build/$t.log" | tail -n 4 >&2 || true
  for crash in "$build/crashes-$t"/crash-* "$build/crashes-$t"/timeout-* "$build/crashes-$t"/leak-* "$build/crashes-$t"/oom-*; do
    [ -e "$crash" ] || continue
    mkdir -p "$here/regressions/$t"
    cp -n "$crash" "$here/regressions/$t/"
    echo "   kept $(basename "$crash") in fuzz/regressions/$t/" >&2
  done
done
