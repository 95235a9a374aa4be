#!/bin/bash
# Builds the tree with clang-14 under AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ (or $QM_ASAN_BUILD_DIR) and runs
# the whole test suite with it. Any sanitizer report fails the run; leaks are
# reported too, except those listed in scripts/lsan.supp (third-party only).
# Jobs: $QM_JOBS, default the number of processors.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QM_ASAN_BUILD_DIR:-$root/build-asan}"
jobs="${QM_JOBS:-$(nproc)}"
"$root/scripts/setup.sh"
"$root/scripts/fetch-data.sh"

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# The test programs are run during the build to list their tests, so the
# sanitizers' options hold from here on.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=0:check_initialization_order=1:strict_init_order=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DQM_BENCH=OFF -DQM_FUZZ=OFF -DQM_TESTS=ON -DQM_DATA_DIR="$root/data" "$@"
cmake --build "$build" -j"$jobs"

export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j"$jobs" --timeout 900
