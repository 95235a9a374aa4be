#!/bin/bash
# Builds every libFuzzer target with clang and runs each for the given number
# of seconds (default 60): ./scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Each target starts from its corpus in tests/fuzz/corpus/<target> (seeds made
# from the test fixtures and a few real files, and what earlier runs kept);
# what a run finds goes to build-fuzz/corpus/<target>. QM_FUZZ_JOBS targets
# run at once (default 1), each logging to build-fuzz/logs/<target>.log.
# With QM_FUZZ_MERGE=1 the new inputs that add coverage are merged back into
# the corpora in the tree. A crash, a leak or undefined behaviour (the build
# stops at its first report) fails the run and leaves the input in build-fuzz/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-60}"
shift || true
build="${QM_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${QM_FUZZ_JOBS:-1}"
"$root/scripts/setup.sh"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DQM_FUZZ=ON -DQM_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
targets="$*"
if [[ -z "$targets" ]]; then
  targets=$(find "$root/tests" -name 'fuzz_*.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort -u)
fi
# The icon strip the drawing targets load.
cmake --build "$build" --target icons $targets
mkdir -p "$build/logs"

run() {
  local t="$1" bin corpus seeds
  bin=$(find "$build" -type f -name "$t" -perm -u+x | head -1)
  corpus="$build/corpus/$t"
  seeds="$root/tests/fuzz/corpus/$t"
  mkdir -p "$corpus" "$seeds"
  (cd "$build" && "$bin" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=25 "$corpus" "$seeds") \
    >"$build/logs/$t.log" 2>&1 || { echo "== $t FAILED (see $build/logs/$t.log)"; return 1; }
  if [[ "${QM_FUZZ_MERGE:-0}" == 1 ]]; then
    (cd "$build" && "$bin" -merge=1 -rss_limit_mb=2048 "$seeds" "$corpus") >>"$build/logs/$t.log" 2>&1
    # Inputs that picked up a folder of this machine (the targets' temporary
    # files, the tree) stay out of the tree's corpus.
    grep -l -a -F -e "${TMPDIR:-/tmp}/" -e "$root/" -r "$seeds" | xargs -r rm -f
  fi
  echo "== $t: $(grep -a -E '^#[0-9]+' "$build/logs/$t.log" | grep -a -E 'DONE|pulse|NEW|REDUCE' | tail -1)"
}

status=0
pids=()
for t in $targets; do
  run "$t" &
  pids+=($!)
  if (( ${#pids[@]} >= jobs )); then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do
  wait "$p" || status=1
done
exit $status
