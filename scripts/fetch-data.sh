#!/bin/bash
# Gathers the real OpenStreetMap extracts and receiver logs into data/.
# A copy beside the checkout (../shared/data) serves as a cache; otherwise the
# files that Debian's source packages carry are taken from them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dest="${QM_DATA_DEST:-$root/data}"
mkdir -p "$dest/osm" "$dest/nmea/gpsd" "$dest/schemas"
cache="${QUILLMERE_DATA_CACHE:-$root/../shared/data}"
if [[ -d "$cache/osm" ]]; then
  cp -ru "$cache/osm/." "$dest/osm/"
  cp -ru "$cache/nmea/." "$dest/nmea/"
  if [[ -d "$cache/schemas" ]]; then mkdir -p "$dest/schemas" && cp -ru "$cache/schemas/." "$dest/schemas/"; fi
  chmod -R u+w "$dest"
  exit 0
fi
[[ -f "$dest/osm/neubrandenburg.osm.bz2" && -f "$dest/osm/liechtenstein-2013-08-03.osm.pbf" && -f "$dest/nmea/gpsd/COPYING.gpsd" ]] && exit 0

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
apt-get source --download-only josm=0.0.svn18646+dfsg-1 gpsd=3.22-4.1+deb12u1 osm2pgsql=1.8.0+ds-1
apt-get download python-osmnx-doc=1.2.3+ds-1
# The GPX 1.1 schema, for checking exported routes.
apt-get download pytrainer=2.1.0-2 && dpkg-deb -x pytrainer_*.deb pytrainer &&
  find pytrainer -name 'Topografix_gpx11.xsd' -exec cp {} "$dest/schemas/gpx11.xsd" \; || true
tar -xOf josm_*.orig.tar.gz --wildcards '*/nodist/data/neubrandenburg.osm.bz2' > "$dest/osm/neubrandenburg.osm.bz2"
tar -xOf josm_*.orig.tar.gz --wildcards '*/nodist/data/btnmeatrack_2016-01-25.nmea' > "$dest/nmea/gp-gl-talkers-stationary.nmea" || true
tar -xOf josm_*.orig.tar.gz --wildcards '*/test/data/regress/1433/*.nmea' > "$dest/nmea/bradford-drive-2008.nmea" || true
mkdir -p gpsd && tar -xf gpsd_*.orig.tar.* -C gpsd --wildcards '*/test/daemon/*.log' '*/test/daemon/*.log.chk' '*/COPYING' || true
# The NMEA logs among the daemon's test logs (the others are binary protocols).
gpsd_logs=(ac12 ais-nmea beidou-bd blumax-gps009 bt-q818 bu353-glonass bundg_zeus_9 ch-4711 
  eXplorist110 et-332 foretrex-201 garmin-geko201 garmin38 geos-1m gp-320fw-2019-04-06-overflow 
  gps-360 gpslim236 gr8013-w haicom-305N holux-gm-210 isync magellan315 mr-350p mtk-3301 
  myguide-3100 nd-1005 nl2008u nl551e nmea-rtk oncore polarx2 quectelLC79D-1 rgm3800 rx210 
  sirfstarv-nmea skytraq-fix skytraq telit-he910 tn200 tomtom-mkII triton400 ublox-lea-4h 
  ublox-lea-5h ublox-neo-m9n-nmea ublox-zed-f9p_hpg1.11)
for n in "${gpsd_logs[@]}"; do
  for f in "$n.log" "$n.log.chk"; do
    src=$(find gpsd -path "*/test/daemon/$f" | head -1)
    [[ -n "$src" ]] && cp "$src" "$dest/nmea/gpsd/"
  done
done
find gpsd -maxdepth 2 -name COPYING -exec cp {} "$dest/nmea/gpsd/COPYING.gpsd" \;
tar -xOf osm2pgsql_*.orig.tar.* --wildcards '*/tests/data/liechtenstein-2013-08-03.osm.pbf' > "$dest/osm/liechtenstein-2013-08-03.osm.pbf"
dpkg-deb -x python-osmnx-doc_*.deb osmnx
find osmnx -name 'West-Oakland.osm.bz2' -exec cp {} "$dest/osm/west-oakland.osm.bz2" \;
# The Andorra and Monaco extracts and two of the long drives are not in any
# Debian package: the tests that use them skip themselves when they are absent.
