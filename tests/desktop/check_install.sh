#!/bin/bash
# Installs the build into temporary prefixes and checks what a desktop sees:
# the programs and data, the desktop entries, the map file type, the
# registration the uninstaller reads, a map sent by the installed installer,
# and the uninstaller's second stage removing it all again; then the Debian
# package's contents. Usage: check_install.sh BUILD-FOLDER MAP-COMPILER OSM-FIXTURE
set -euo pipefail
build="$1" mapbuild="$2" fixture="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$mapbuild" "$fixture" --out "$work/maps" --quiet
map="$(ls "$work"/maps/*.mlp | head -1)"
cp "$map" "$work/maps/without extension"
cp "$map" "$work/maps/CAPITALS.MLP"

# Another program owns the map extension in one store: it stays its own.
for prefix in "$work/prefix" "$work/pre fix 'q'"; do
  cmake --install "$build" --prefix "$prefix" > "$work/install.log"
  for f in bin/quillmere lib/quillmere/loadwell lib/quillmere/uninstall share/quillmere/quillmere.htm \
           share/applications/quillmere.desktop share/applications/quillmere-loadwell.desktop \
           share/mime/packages/quillmere.xml; do
    [[ -e "$prefix/$f" ]] || fail "$prefix/$f not installed"
  done
  desktop-file-validate "$prefix"/share/applications/quillmere*.desktop || fail "desktop entries do not validate"
  grep -qF "Exec=\"$prefix/lib/quillmere/loadwell\" -f %f" "$prefix/share/applications/quillmere-loadwell.desktop" \
    || fail "installer entry does not run the installed installer"
  grep -qF "\"UninstallString\"=\"$prefix/lib/quillmere/uninstall\"" "$XDG_CONFIG_HOME/quillmere/registry/local-machine.reg" \
    || fail "uninstall value missing"
  [[ "$(readlink -f "$prefix/lib/quillmere/zEdaze.mlp")" == "$(readlink -f "$prefix/share/quillmere/zEdaze.mlp")" ]] \
    || fail "voice file link"
done

# The map file type (xdg-utils cannot take a data folder with spaces: the first prefix).
prefix="$work/prefix"
for f in "$map" "$work/maps/without extension" "$work/maps/CAPITALS.MLP"; do
  type="$(XDG_DATA_HOME="$prefix/share" XDG_DATA_DIRS=/usr/share xdg-mime query filetype "$f")"
  [[ "$type" == application/x-quillmere-map ]] || fail "$f is $type"
done
head -c 4096 /dev/zero > "$work/zeros"
type="$(XDG_DATA_HOME="$prefix/share" XDG_DATA_DIRS=/usr/share xdg-mime query filetype "$work/zeros")"
[[ "$type" != application/x-quillmere-map ]] || fail "any file is a map"
default="$(XDG_DATA_HOME="$prefix/share" XDG_DATA_DIRS=/usr/share xdg-mime query default application/x-quillmere-map)"
[[ "$default" == quillmere-loadwell.desktop ]] || fail "maps open with '$default'"

# The installed installer sends a map to a device folder.
prefix="$work/pre fix 'q'"
mkdir -p "$work/device/Program Files/Quillmere"
QUILLMERE_DEVICE="$work/device" "$prefix/lib/quillmere/loadwell" -g "$work/maps/CAPITALS.MLP" 2>/dev/null
cmp "$map" "$work/device/Program Files/Quillmere/CAPITALS.mlp" || fail "map not sent"

# Kept for the next connection, with a user manager that answers (a stand-in
# systemctl that logs its calls): the path unit is written, enabled, checked
# by systemd, and removed again once the map is sent.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "$*" >> "%s"\n' "$work/systemctl.log" > "$work/bin/systemctl"
chmod +x "$work/bin/systemctl"
device="$work/later device"
prefix="$work/prefix"
PATH="$work/bin:$PATH" QUILLMERE_DEVICE="$device" "$prefix/lib/quillmere/loadwell" -g "$map" 2>/dev/null
units="$XDG_CONFIG_HOME/systemd/user"
[[ -f "$prefix/lib/quillmere/$(basename "$map" .mlp).mlx" ]] || fail "map not kept"
[[ -f "$units/quillmere-loadwell.path" && -f "$units/quillmere-loadwell.service" ]] || fail "units not written"
grep -qx -- "--user enable --now quillmere-loadwell.path" "$work/systemctl.log" || fail "path unit not enabled"
grep -qxF "PathExists=$device" "$units/quillmere-loadwell.path" || fail "path unit watches the wrong folder"
if command -v systemd-analyze > /dev/null; then
  verify="$(systemd-analyze verify --user "$units/quillmere-loadwell.path" "$units/quillmere-loadwell.service" 2>&1)" \
    || fail "units: $verify"
  [[ -z "$verify" ]] || fail "units: $verify"
fi
mkdir -p "$device/Program Files/Quillmere"
PATH="$work/bin:$PATH" QUILLMERE_DEVICE="$device" "$prefix/lib/quillmere/loadwell" -c 2>/dev/null
cmp "$map" "$device/Program Files/Quillmere/$(basename "$map")" || fail "kept map not sent"
[[ ! -e "$units/quillmere-loadwell.path" && ! -e "$units/quillmere-loadwell.service" ]] || fail "units left"
grep -qx -- "--user disable --now quillmere-loadwell.path" "$work/systemctl.log" || fail "path unit not disabled"
# A program path systemd cannot run (quotes): the registry value alone.
prefix="$work/pre fix 'q'"
rm -f "$work/systemctl.log"
PATH="$work/bin:$PATH" QUILLMERE_DEVICE="$device/gone" "$prefix/lib/quillmere/loadwell" -g "$map" 2>/dev/null
[[ ! -e "$units/quillmere-loadwell.path" && ! -e "$work/systemctl.log" ]] || fail "unit for a path systemd cannot run"
grep -qF "\"QuillmereCopy\"=\"\\\"$prefix/lib/quillmere/loadwell\\\" -c\"" \
  "$XDG_CONFIG_HOME/quillmere/registry/local-machine.reg" || fail "automatic start value"
rm -f "$prefix/lib/quillmere/"*.mlx

# A card mounted on its empty mount point a moment after the run at
# connection time starts: the kept map goes onto the card, never into the
# folder under it (where user namespaces are allowed).
if unshare -rm true 2>/dev/null; then
  mkdir -p "$work/mnt/card" "$work/mnt/stage"
  cp "$map" "$prefix/lib/quillmere/mounted.mlx"
  QUILLMERE_DEVICE="$work/mnt/card" unshare -rm bash -c '
    mount -t tmpfs tmpfs "$1/stage" && mkdir -p "$1/stage/Program Files/Quillmere" || exit 2
    ( sleep 0.3; mount --bind "$1/stage" "$1/card" ) &
    timeout 20 "$2" -c 2>/dev/null
    wait
    cmp "$3" "$1/card/Program Files/Quillmere/mounted.mlp"' mount "$work/mnt" "$prefix/lib/quillmere/loadwell" "$map" \
    || fail "kept map not sent onto the mounted card"
  [[ -z "$(ls -A "$work/mnt/card")" ]] || fail "written under the mount point"
  [[ ! -e "$prefix/lib/quillmere/mounted.mlx" ]] || fail "kept map left after sending"
fi

# The uninstaller's second stage (the first only asks and starts it).
mkdir -p "$TMPDIR/quillmere-remove-check"
cp "$prefix/lib/quillmere/uninstall" "$TMPDIR/quillmere-remove-check/qremover"
set +e
"$TMPDIR/quillmere-remove-check/qremover" 2>/dev/null
code=$?
set -e
[[ $code == 1 ]] || fail "uninstaller ended with $code"
[[ ! -e "$prefix/lib/quillmere" ]] || fail "desktop programs' folder left"
[[ ! -e "$prefix/share/applications/quillmere-loadwell.desktop" ]] || fail "installer entry left"
[[ ! -e "$prefix/share/mime/packages/quillmere.xml" ]] || fail "map type left"
[[ -e "$prefix/bin/quillmere" ]] || fail "the navigator went too"
[[ ! -e "$TMPDIR/quillmere-remove-check" ]] || fail "the uninstaller's copy stayed"
! grep -q "Uninstall\\\\Quillmere\]" "$XDG_CONFIG_HOME/quillmere/registry/local-machine.reg" || fail "uninstall key left"
! grep -q "^\[quilmmap" "$XDG_CONFIG_HOME/quillmere/registry/classes-root.reg" || fail "file type keys left"

# A type another program owns stays through install and removal.
rm -rf "$XDG_CONFIG_HOME/quillmere"
prefix="$work/other"
mkdir -p "$XDG_CONFIG_HOME/quillmere/registry"
printf '[.mlp]\n""="otherapp.map"\n' > "$XDG_CONFIG_HOME/quillmere/registry/classes-root.reg"
cmake --install "$build" --prefix "$prefix" > "$work/install.log"
grep -q '""="otherapp.map"' "$XDG_CONFIG_HOME/quillmere/registry/classes-root.reg" || fail "took the type over"
! grep -q "^\[quilmmap" "$XDG_CONFIG_HOME/quillmere/registry/classes-root.reg" || fail "wrote our type"
mkdir -p "$TMPDIR/quillmere-remove-check"
cp "$prefix/lib/quillmere/uninstall" "$TMPDIR/quillmere-remove-check/qremover"
"$TMPDIR/quillmere-remove-check/qremover" 2>/dev/null || true
[[ ! -e "$prefix/lib/quillmere" ]] || fail "desktop programs' folder left"
grep -q '""="otherapp.map"' "$XDG_CONFIG_HOME/quillmere/registry/classes-root.reg" || fail "removed the other type"

# The Debian package: dependencies, files under /usr, nothing registered.
rm -rf "$XDG_CONFIG_HOME/quillmere"
(cd "$build" && cpack -G DEB -B "$work/package" > "$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack"; }
deb="$(ls "$work"/package/quillmere_*.deb)"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "package dependencies"
dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/quillmere usr/lib/quillmere/loadwell usr/lib/quillmere/uninstall usr/share/quillmere/zEdaze.mlp \
         usr/share/applications/quillmere-loadwell.desktop usr/share/mime/packages/quillmere.xml; do
  [[ -e "$work/root/$f" ]] || fail "package lacks $f"
done
desktop-file-validate "$work"/root/usr/share/applications/*.desktop || fail "package entries do not validate"
grep -qF 'Exec="/usr/lib/quillmere/loadwell" -f %f' "$work/root/usr/share/applications/quillmere-loadwell.desktop" \
  || fail "package entry path"
[[ ! -e "$XDG_CONFIG_HOME/quillmere" ]] || fail "packaging wrote the registry"
echo "install checks passed"
