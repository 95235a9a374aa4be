#!/bin/bash
# Configures and builds everything into build/ (or $QM_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/fetch-data.sh"
build="${QM_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DQM_DATA_DIR="$root/data" "$@"
cmake --build "$build"
