#!/bin/sh
# Installs the Debian 12 packages that are missing.
#   ./scripts/install-deps.sh program   what building and running the program need
#   ./scripts/install-deps.sh [all]     that, and what the tests, benchmarks and packaging need
# The monitoring test's daemons (node_exporter, prometheus with promtool) are not installed: their
# packages would start them through init scripts, listening on this machine. They are downloaded
# and unpacked with dpkg-deb -x into $NK_MONITORING_TOOLS (no maintainer script runs), where the
# lab test starts them inside the lab's namespace only.
# Safe to run again: apt-get skips what is already there.
set -eu
PROGRAM="
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-charts-dev libqt6opengl6-dev
  libsqlite3-dev
"
TESTS="
  libgtest-dev libgmock-dev googletest
  iproute2 iputils-ping dnsmasq-base isc-dhcp-client dhcpcd-base nftables
  xvfb xauth trayer xdotool x11-utils x11-apps openbox python3
  dbus-daemon python3-dbus python3-gi qt6-wayland weston dunst
  clang libclang-rt-14-dev
  libcap2-bin strace systemd
  dpkg-dev debhelper lintian appstream desktop-file-utils
"
case "${1:-all}" in
  program) PACKAGES=$PROGRAM ;;
  all) PACKAGES="$PROGRAM $TESTS" ;;
  *) echo "usage: install-deps.sh [program|all]" >&2; exit 2 ;;
esac
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
fi
MONITORING="prometheus-node-exporter prometheus"
tools=${NK_MONITORING_TOOLS:-/var/cache/netkestrel-tests/monitoring}
if [ "${1:-all}" = all ] \
  && ! { [ -x "$tools/usr/bin/prometheus-node-exporter" ] && [ -x "$tools/usr/bin/promtool" ]; }; then
  mkdir -p "$tools/debs"
  # shellcheck disable=SC2086
  (cd "$tools/debs" && apt-get download -qq $MONITORING)
  for deb in "$tools"/debs/*.deb; do dpkg-deb -x "$deb" "$tools"; done
  rm -rf "$tools/debs"
fi
