#!/bin/bash
# Builds every libFuzzer target with clang and runs each for the given number
# of seconds (default 60): ./scripts/fuzz.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-60}"
build="${QM_FUZZ_BUILD_DIR:-$root/build-fuzz}"
"$root/scripts/setup.sh"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DQM_FUZZ=ON -DQM_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
targets=$(find "$root/tests" -name 'fuzz_*.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort -u)
status=0
for t in $targets; do
  cmake --build "$build" --target "$t" || { echo "could not build $t"; status=1; continue; }
  bin=$(find "$build" -type f -name "$t" -perm -u+x | head -1)
  corpus="$build/corpus/$t"; mkdir -p "$corpus"
  echo "== $t for ${secs}s"
  "$bin" -max_total_time="$secs" -rss_limit_mb=2048 "$corpus" || status=1
done
exit $status
