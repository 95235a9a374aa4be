#!/bin/bash
# Builds everything, compiles the default map and runs the program on it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
share="$build/share/quillmere"
maps="$share/maps"
mapbuild="$build/tools/mapbuild/mapbuild"
# Compiled again whenever the compiler is newer than the map.
if [[ ! -f "$maps/.built" || "$mapbuild" -nt "$maps/.built" ]]; then
  mkdir -p "$maps"
  # The default title names the data's licence: "Neubrandenburg (c) OSM ODbL".
  "$mapbuild" "$root/data/osm/neubrandenburg.osm.bz2" --out "$maps"
  touch "$maps/.built"
fi
if [[ -x "$build/app/quillmere" ]]; then
  exec "$build/app/quillmere" "$@"
fi
for m in "$maps"/*.mlp; do "$build/tools/mapdump/mapdump" info "$m"; done
