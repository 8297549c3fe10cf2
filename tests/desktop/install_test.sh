#!/usr/bin/env bash
# The desktop install, checked file by file in a scratch root.
#   install_test.sh install BUILD_DIR   cmake --install of the build, into a DESTDIR
#   install_test.sh package SOURCE_DIR  scripts/package, then the package unpacked with dpkg -x
set -euo pipefail
mode=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Checks a root whose program lives under PREFIX and whose autostart folder is AUTOSTART.
check_root() {
  local root=$1 prefix=$2 autostart=$3
  local share=$root$prefix/share
  [ -x "$root$prefix/bin/tarnivelo" ] || fail "no program at $prefix/bin/tarnivelo"
  local entry=$share/applications/tarnivelo.desktop
  [ -f "$entry" ] || fail "no menu entry"
  if [ -f "$entry" ]; then
    grep -qx 'Exec=tarnivelo' "$entry" || fail "menu entry does not start tarnivelo"
    grep -qx 'Icon=tarnivelo' "$entry" || fail "menu entry has no icon"
    grep -qx 'Categories=Network;Monitor;' "$entry" || fail "menu entry categories"
    grep -qx 'Comment=Medidor de tráfego: volume, tempo e custo da ligação à Internet' "$entry" ||
      fail "menu entry comment"
  fi
  for size in 16 32 48; do
    local icon=$share/icons/hicolor/${size}x${size}/apps/tarnivelo.png
    if [ -f "$icon" ]; then
      # The PNG header holds width and height as big-endian words at bytes 16 and 20.
      local dims
      dims=$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3*256+$4 "x" $7*256+$8}')
      [ "$dims" = "${size}x${size}" ] || fail "icon $size is $dims"
    else
      fail "no icon at ${size}x${size}"
    fi
  done
  grep -q '<svg' "$share/icons/hicolor/scalable/apps/tarnivelo.svg" 2>/dev/null || fail "no scalable icon"
  local meta=$share/metainfo/org.tarnivelo.Tarnivelo.metainfo.xml
  if [ -f "$meta" ]; then
    grep -q '<id>org.tarnivelo.Tarnivelo</id>' "$meta" || fail "metainfo id"
    grep -q '<launchable type="desktop-id">tarnivelo.desktop</launchable>' "$meta" ||
      fail "metainfo does not name the menu entry"
    grep -q '<summary>Medidor de tráfego, tempo e custo da ligação à Internet</summary>' "$meta" ||
      fail "metainfo summary"
    grep -q '<binary>tarnivelo</binary>' "$meta" || fail "metainfo does not name the program"
  else
    fail "no metainfo at share/metainfo"
  fi
  local auto=$root$autostart/tarnivelo.desktop
  if [ -f "$auto" ]; then
    grep -qx 'Exec=tarnivelo' "$auto" || fail "autostart does not start tarnivelo"
  else
    fail "no autostart entry at $autostart"
  fi
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "desktop-file-validate: menu entry"
    desktop-file-validate "$auto" || fail "desktop-file-validate: autostart entry"
  fi
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$meta" || fail "appstreamcli validate"
    # The installed tree as a software centre reads it: the description, its menu entry and its icon together.
    appstreamcli validate-tree --no-net "$root$prefix" || fail "appstreamcli validate-tree"
  fi
  # Nothing of the build's own (tests, benchmarks, libraries) is installed.
  local extra
  extra=$(cd "$root" && find . -type f | grep -v -e '/bin/tarnivelo$' -e '/share/applications/' \
    -e '/share/icons/hicolor/' -e '/share/metainfo/' -e '/xdg/autostart/' -e '/share/doc/' || true)
  [ -z "$extra" ] || fail "unexpected files: $extra"
}

case $mode in
install)
  build=$2
  prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
  DESTDIR=$scratch/root cmake --install "$build" >/dev/null
  if [ "$prefix" = /usr ]; then autostart=/etc/xdg/autostart; else autostart=$prefix/etc/xdg/autostart; fi
  check_root "$scratch/root" "$prefix" "$autostart"
  ;;
package)
  source=$2
  # Built beside the test build, with its flags (TARNIVELO_PACKAGE_BUILD_TYPE), so that ccache gives it the objects
  # that build already compiled; the folder stays for the next run.
  deb=$("$source/scripts/package" build-package-test | tail -n 1)
  [ -f "$deb" ] || { echo "FAIL: no package" >&2; exit 1; }
  dpkg-deb -x "$deb" "$scratch/root"
  check_root "$scratch/root" /usr /etc/xdg/autostart
  depends=$(dpkg-deb -f "$deb" Depends)
  for need in libqt6widgets6 libqt6dbus6 libsodium23 libpcap0.8; do
    [[ $depends == *"$need"* ]] || fail "package does not depend on $need: $depends"
  done
  [ "$(dpkg-deb -f "$deb" Package)" = tarnivelo ] || fail "package name"
  [ "$(dpkg-deb -f "$deb" Version)" = 3.0.0.0 ] || fail "package version $(dpkg-deb -f "$deb" Version)"
  ;;
*)
  echo "usage: $0 install BUILD_DIR | package SOURCE_DIR" >&2
  exit 2
  ;;
esac

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "ok: $mode"
