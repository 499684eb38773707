#!/bin/bash
# The Debian package: built by scripts/package.sh, installed with apt-get, run, and purged again,
# leaving nothing behind. Runs as root on this machine; the package is always purged on exit.
# `netkestrel --check` runs only inside the lab (check_installed.sh), never here.
set -u
build=${1:?usage: package_test.sh BUILD_DIR [SANITIZERS]}
sanitizers=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/installed_files.sh"

skip() { echo "skipped: $*"; exit 77; }
[ -z "$sanitizers" ] || skip "the package is built and tested from the normal build only"
[ "$(id -u)" = 0 ] || skip "installing a package needs root"
for tool in apt-get dpkg dpkg-query dpkg-architecture setcap getcap; do
  command -v "$tool" >/dev/null || skip "needs $tool (scripts/install-deps.sh)"
done
# A package of the same name that is already here (installed or its configuration kept) is the
# machine's, not ours to replace or purge.
status=$(dpkg-query -W -f='${Status}' netkestrel 2>/dev/null)
case "$status" in "" | "unknown ok not-installed" | *" not-installed") ;;
  *) skip "a netkestrel package is already on this machine ($status)" ;; esac

passed=0 failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
bad() { failed=$((failed + 1)); echo "FAILED: $1"; }
purge() { apt-get purge -y -qq -o DPkg::Lock::Timeout=60 netkestrel >/dev/null 2>&1 || dpkg --purge netkestrel >/dev/null 2>&1; }

deb=$("$root/scripts/package.sh" "$build" | tail -1) || { echo "FAILED: scripts/package.sh"; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[ "$deb" = "$build/netkestrel_${version}_$arch.deb" ] && ok "built $deb" || bad "unexpected package name $deb"

trap purge EXIT
trap 'purge; exit 1' INT TERM
# Every dependency is already here (the build needed the same libraries): nothing is fetched.
apt-get install -y -qq -o DPkg::Lock::Timeout=60 --no-install-recommends "$deb" >/dev/null 2>&1 \
  && ok "apt-get install" || { bad "apt-get install $deb"; exit 1; }

[ "$(/usr/bin/netkestrel --version | head -1)" = "netkestrel $version" ] && ok "--version" \
  || bad "--version says: $(/usr/bin/netkestrel --version)"
depends=$(dpkg-query -W -f='${Depends}' netkestrel)
echo "$depends" | grep -q "libqt6widgets6" && echo "$depends" | grep -q "libc6" \
  && ok "dependencies from the libraries: $depends" || bad "dependencies: $depends"
# Wayland sessions need Qt's platform plugin, which --no-install-recommends above left out.
recommends=$(dpkg-query -W -f='${Recommends}' netkestrel)
echo "$recommends" | grep -qw "qt6-wayland" && ok "recommends qt6-wayland" || bad "recommends: $recommends"
[ -z "$(getcap /usr/bin/netkestrel)" ] && ok "no capability by default" || bad "$(getcap /usr/bin/netkestrel)"

listed=$(dpkg -L netkestrel)
expected=$(installed_files "lib/$multiarch" netkestrel.1.gz | sed 's|^|/usr/|'; echo /usr/share/doc/netkestrel/copyright)
for file in $expected; do
  if echo "$listed" | grep -qx "$file" && [ -f "$file" ]; then ok "holds $file"; else bad "lacks $file"; fi
done
# Every file of the documentation folder that the manual page names is there.
named=$(zcat /usr/share/man/man1/netkestrel.1.gz | grep -o '/usr/share/doc/netkestrel/[^ ]*' | sort -u)
[ -n "$named" ] && ok "the manual page names the documentation folder" || bad "the manual page names no documentation"
for file in $named; do
  [ -f "$file" ] && ok "the manual page's $file is there" || bad "the manual page names $file, which is not installed"
done
# The check's timers are there, system and user, and stay off until someone enables them.
for file in $(system_units /lib/systemd/system); do
  if echo "$listed" | grep -qx "$file" && [ -f "$file" ]; then ok "holds $file"; else bad "lacks $file"; fi
done
for scope in --system --global; do
  for unit in netkestrel-check.timer netkestrel-check.service; do
    state=$(systemctl --root=/ "$scope" is-enabled "$unit" 2>&1)
    case "$state" in disabled | static) ok "$scope $unit: $state" ;; *) bad "$scope $unit: $state" ;; esac
  done
done
appstreamcli validate --no-net /usr/share/metainfo/*.metainfo.xml >/dev/null && ok "metainfo validates" \
  || bad "appstreamcli rejects the metainfo"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate /usr/share/applications/netkestrel.desktop && ok "desktop entry validates" \
    || bad "desktop-file-validate rejects the desktop entry"
fi

export NK_LAB_TIMEOUT=180 # while installed, every step is bounded well below the test's time-out
# In the lab as `nobody`: ping sockets first, then the raw-socket capability, which makes the
# program load its module only from the installed root-owned folder.
"$root/scripts/lab.sh" run -- "$here/check_installed.sh" ping-sockets && ok "--check with ping sockets" \
  || bad "--check with ping sockets"
"$root/scripts/lab.sh" run -- "$here/check_installed.sh" no-rights && ok "--check without either fails" \
  || bad "--check without ping sockets or capability"
setcap cap_net_raw+ep /usr/bin/netkestrel
"$root/scripts/lab.sh" run -- "$here/check_installed.sh" capability && ok "--check with the capability" \
  || bad "--check with the capability"

apt-get purge -y -qq -o DPkg::Lock::Timeout=60 netkestrel >/dev/null 2>&1 && ok "apt-get purge" || bad "apt-get purge"
status=$(dpkg-query -W -f='${Status}' netkestrel 2>/dev/null)
case "$status" in "" | *" not-installed") ok "no longer known to dpkg" ;; *) bad "dpkg still has it: $status" ;; esac
left=""
for file in $listed; do
  case "$file" in *netkestrel*) [ -e "$file" ] && left="$left $file" ;; esac
done
[ -z "$left" ] && ok "nothing left" || bad "left behind:$left"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
