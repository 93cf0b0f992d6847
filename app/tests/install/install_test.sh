#!/bin/bash
# The install as a person makes it: `cmake --install`, under a umask that
# keeps no bit back, into a prefix whose path holds a space, double quotes
# and a "$", which Exec must quote and escape; the folders and files writable
# by their owner alone; the launcher entry, the icon and the metainfo checked
# by the desktop's own tools, as installed; prefixes the entry cannot name
# refused before anything is copied; the installed programs stripped while build/bin
# keeps its line tables; the program that the entry's Exec names started
# hidden on a display and a session bus of its own (install_session.sh); and
# the install manifest removing every file again.
# Usage: install_test.sh CMAKE BUILD_DIR
set -u
cmake=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd)
id=com.tallowby.corvane
tmp=$(mktemp -d "${TMPDIR:-/tmp}/corvane-install.XXXXXX")
prefix="$tmp/my \"apps\" \$1"
bundle="$prefix/lib/Orvek.app"
entry="$prefix/share/applications/$id.desktop"

# The install writes the build folder's manifest, which a person's own
# uninstall reads: the test keeps its own copy and puts theirs back.
manifest="$build/install_manifest.txt"
if [ -e "$manifest" ]; then cp -p "$manifest" "$tmp/manifest.saved"; fi
finish() {
  if [ -e "$tmp/manifest.saved" ]; then cp -p "$tmp/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$tmp"
}
trap finish EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

(umask 000 && "$cmake" --install "$build" --prefix "$prefix") >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; fail "the install failed"; }
cp "$manifest" "$tmp/manifest"

# A umask of 000 would leave every folder the install made writable by all.
writable=$(find "$prefix" ! -type l -perm /022)
[ -z "$writable" ] || fail "writable by others: $writable"

# A prefix the entry cannot name: refused before a file is copied, and the
# manifest still lists the install that is there.
for bad in "$tmp/full 100%" "$tmp/two"$'\n'"lines" "$tmp/latin1 "$'\xe9'; do
  if "$cmake" --install "$build" --prefix "$bad" >"$tmp/refused.log" 2>&1; then fail "installed into ${bad@Q}"; fi
  grep -q "The launcher entry cannot name" "$tmp/refused.log" || { cat "$tmp/refused.log"; fail "no reason given for ${bad@Q}"; }
  [ ! -e "$bad" ] || fail "the refused install into ${bad@Q} copied: $(find "$bad" ! -type d)"
  cmp -s "$manifest" "$tmp/manifest" || fail "the refused install into ${bad@Q} changed the manifest"
done

# The launcher entry, as installed, by Debian's own validator.
desktop-file-validate "$entry" || fail "the entry does not validate"
for line in "Icon=$id" "StartupWMClass=$id" "X-GNOME-SingleWindow=true"; do
  grep -qxF "$line" "$entry" || fail "the entry lacks $line"
done

# The metainfo, and that it finds the entry it names as its launchable.
appstreamcli validate-tree --no-net "$prefix" || fail "the metainfo does not validate"
grep -qF "<release version=\"$(sed -n 's/.*kVersion = "\(.*\)";/\1/p' "$here/../../include/corvane/main.hpp")\"" \
  "$prefix/share/metainfo/$id.metainfo.xml" || fail "the metainfo's release is not the program's version"

icons="$prefix/share/icons/hicolor"
[ -s "$icons/scalable/apps/$id.svg" ] || fail "no scalable icon"
for size in 48 128 256; do
  drawn=$(identify -format '%wx%h' "$icons/${size}x${size}/apps/$id.png") || fail "no ${size}px icon"
  [ "$drawn" = "${size}x${size}" ] || fail "the ${size}px icon is $drawn"
done

# Stripped programs; the speech toolkit's libraries as they come.
for program in corvane corvane-engine; do
  sections=$(readelf -S --wide "$bundle/Contents/MacOS/$program") || fail "no installed $program"
  if grep -qE '\.(debug_[a-z]+|symtab) ' <<<"$sections"; then fail "the installed $program is not stripped"; fi
done
readelf -S --wide "$build/bin/corvane" | grep -q '\.debug_line ' || fail "build/bin/corvane lost its line tables"
for library in libsherpa-onnx-c-api.so libonnxruntime.so; do
  cmp -s "$build/bin/$library" "$bundle/Contents/MacOS/$library" || fail "$library was changed by the install"
done

# Exec names bin/corvane, the link into the bundle.
program=$("$here/desktop_entry.py" program "$entry") || fail "the launcher cannot read the entry"
[ "$program" = "$prefix/bin/corvane" ] || fail "Exec names $program"
[ "$(readlink -f "$program")" = "$(readlink -f "$bundle/Contents/MacOS/corvane")" ] ||
  fail "Exec resolves to $(readlink -f "$program")"

mkdir -p "$tmp/run" "$tmp/out" && chmod 700 "$tmp/run"
env -i PATH=/usr/bin:/bin HOME="$tmp" XDG_CACHE_HOME="$tmp/cache" XDG_CONFIG_HOME="$tmp/config" \
  XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run" NO_AT_BRIDGE=1 CORVANE_DATA_DIR="$tmp/library" \
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$tmp/no-system-bus" PULSE_SERVER="unix:$tmp/no-sound-server" \
  timeout 120 xvfb-run -a -s '-screen 0 1024x600x24 -nolisten tcp' dbus-run-session -- \
  "$here/install_session.sh" "$entry" "$program" "$tmp/out" >"$tmp/session.log" 2>&1
code=$?
if [ $code -ne 0 ] || [ -s "$tmp/out/problems" ]; then
  cat "$tmp/session.log" "$tmp/out/problems" "$tmp/library/logs/app.log" 2>/dev/null
  fail "the installed program's start (session ended with $code)"
fi

# Uninstalling by the manifest leaves nothing of the install behind.
xargs -d '\n' rm -f <"$tmp/manifest"
left=$(find "$prefix" ! -type d)
[ -z "$left" ] || fail "the manifest missed: $left"
echo "install: ok"
