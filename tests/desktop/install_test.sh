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

# No file of the package gains privilege by running it: no set-user-ID bit, no file capabilities. The counting
# service gets its two capabilities from its unit alone.
check_unprivileged() {
  local file=$1
  [ ! -u "$file" ] && [ ! -g "$file" ] || fail "$file is set-user-ID or set-group-ID"
  if command -v getcap >/dev/null && [ -n "$(getcap "$file")" ]; then
    fail "$file has file capabilities: $(getcap "$file")"
  fi
}

# The per-application counting service, off until enabled: its program, the unit that runs it with CAP_BPF and
# CAP_NET_ADMIN only, and the polkit action and program that turn it on.
check_service() {
  local root=$1 prefix=$2
  local program=$prefix/libexec/tarnivelo/tarnivelo-contador
  local enabler=$prefix/libexec/tarnivelo/tarnivelo-contador-ativar
  [ -x "$root$program" ] || fail "no counting service at $program"
  [ -x "$root$enabler" ] || fail "no enabler at $enabler"
  check_unprivileged "$root$program"
  local unit=$root$prefix/lib/systemd/system/tarnivelo-contador.service
  if [ -f "$unit" ]; then
    grep -qx "ExecStart=$program /run/tarnivelo-contador/socket" "$unit" || fail "unit does not start $program"
    grep -qx 'AmbientCapabilities=CAP_BPF CAP_NET_ADMIN' "$unit" || fail "unit ambient capabilities"
    grep -qx 'CapabilityBoundingSet=CAP_BPF CAP_NET_ADMIN' "$unit" || fail "unit bounding set"
    grep -qx 'NoNewPrivileges=yes' "$unit" || fail "unit allows new privileges"
    grep -qx 'User=tarnivelo-contador' "$unit" || fail "unit user"
  else
    fail "no unit at $prefix/lib/systemd/system"
  fi
  local policy=$root$prefix/share/polkit-1/actions/org.tarnivelo.contador.policy
  if [ -f "$policy" ]; then
    grep -q '<action id="org.tarnivelo.contador.enable">' "$policy" || fail "polkit action id"
    grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">$enabler</annotate>" "$policy" ||
      fail "polkit action does not name $enabler"
    if command -v xmllint >/dev/null; then
      xmllint --noout "$policy" || fail "polkit policy is not well-formed"
    fi
  else
    fail "no polkit policy at share/polkit-1/actions"
  fi
}

# Checks a root whose program lives under PREFIX and whose autostart folder is AUTOSTART; SERVICE is ON when the
# counting service was built.
check_root() {
  local root=$1 prefix=$2 autostart=$3 service=$4
  local share=$root$prefix/share
  [ -x "$root$prefix/bin/tarnivelo" ] || fail "no program at $prefix/bin/tarnivelo"
  check_unprivileged "$root$prefix/bin/tarnivelo"
  [ "$service" != ON ] || check_service "$root" "$prefix"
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
    -e '/share/icons/hicolor/' -e '/share/metainfo/' -e '/xdg/autostart/' -e '/share/doc/' \
    -e '/libexec/tarnivelo/tarnivelo-contador$' -e '/libexec/tarnivelo/tarnivelo-contador-ativar$' \
    -e '/lib/systemd/system/tarnivelo-contador.service$' -e '/share/polkit-1/actions/org.tarnivelo.contador.policy$' ||
    true)
  [ -z "$extra" ] || fail "unexpected files: $extra"
}

case $mode in
install)
  build=$2
  prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
  DESTDIR=$scratch/root cmake --install "$build" >/dev/null
  if [ "$prefix" = /usr ]; then autostart=/etc/xdg/autostart; else autostart=$prefix/etc/xdg/autostart; fi
  service=$(sed -n 's/^TARNIVELO_SERVICE:BOOL=//p' "$build/CMakeCache.txt")
  check_root "$scratch/root" "$prefix" "$autostart" "$service"
  ;;
package)
  source=$2
  # Built beside the test build, with its flags (TARNIVELO_PACKAGE_BUILD_TYPE), so that ccache gives it the objects
  # that build already compiled; the folder stays for the next run.
  deb=$("$source/scripts/package" build-package-test | tail -n 1)
  [ -f "$deb" ] || { echo "FAIL: no package" >&2; exit 1; }
  dpkg-deb -x "$deb" "$scratch/root"
  service=$(sed -n 's/^TARNIVELO_SERVICE:BOOL=//p' "$source/build-package-test/CMakeCache.txt")
  check_root "$scratch/root" /usr /etc/xdg/autostart "$service"
  depends=$(dpkg-deb -f "$deb" Depends)
  needs=(libqt6widgets6 libqt6dbus6 libsodium23 libpcap0.8)
  [ "$service" != ON ] || needs+=(libbpf1)
  for need in "${needs[@]}"; do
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
