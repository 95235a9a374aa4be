#!/bin/bash
# Gathers the real OpenStreetMap extracts and receiver logs into data/.
# A copy beside the checkout (../shared/data) serves as a cache; otherwise the
# files that Debian's source packages carry are taken from them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dest="$root/data"
mkdir -p "$dest/osm" "$dest/nmea/gpsd"
cache="${QUILLMERE_DATA_CACHE:-$root/../shared/data}"
if [[ -d "$cache/osm" ]]; then
  cp -ru "$cache/osm/." "$dest/osm/"
  cp -ru "$cache/nmea/." "$dest/nmea/"
  chmod -R u+w "$dest"
  exit 0
fi
[[ -f "$dest/osm/neubrandenburg.osm.bz2" && -f "$dest/nmea/gpsd/COPYING.gpsd" ]] && exit 0

# Fetch from Debian source packages without touching the system's apt setup.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sources" "$work/lists/partial" "$work/cache/archives/partial"
cat > "$work/sources/debian.sources" <<SRC
Types: deb deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
cat > "$work/apt.conf" <<CONF
Dir::Etc::sourcelist "/dev/null";
Dir::Etc::sourceparts "$work/sources";
Dir::State::Lists "$work/lists";
Dir::Cache "$work/cache";
CONF
export APT_CONFIG="$work/apt.conf"
apt-get update -q
cd "$work"
apt-get source --download-only josm=0.0.svn18646+dfsg-1 gpsd=3.22-4.1+deb12u1
tar -xOf josm_*.orig.tar.gz --wildcards '*/nodist/data/neubrandenburg.osm.bz2' > "$dest/osm/neubrandenburg.osm.bz2"
tar -xOf josm_*.orig.tar.gz --wildcards '*/nodist/data/btnmeatrack_2016-01-25.nmea' > "$dest/nmea/gp-gl-talkers-stationary.nmea" || true
tar -xOf josm_*.orig.tar.gz --wildcards '*/test/data/regress/1433/*.nmea' > "$dest/nmea/bradford-drive-2008.nmea" || true
mkdir -p gpsd && tar -xf gpsd_*.orig.tar.* -C gpsd --wildcards '*/test/daemon/*.log' '*/test/daemon/*.log.chk' '*/COPYING' || true
find gpsd -path '*/test/daemon/*' -name '*.log*' -exec cp {} "$dest/nmea/gpsd/" \;
find gpsd -maxdepth 2 -name COPYING -exec cp {} "$dest/nmea/gpsd/COPYING.gpsd" \;
