#!/bin/bash
# Inside the lab's PC namespace (scripts/lab.sh run): the installed program's --check, run by
# `nobody` with a config folder of its own, either through ping sockets that this namespace
# allows ($1 = ping-sockets) or through the file capability with ping sockets off ($1 = capability);
# $1 = no-rights: ping sockets off and no capability, where nothing may reply.
set -u
mode=${1:?usage: check_installed.sh ping-sockets|capability|no-rights}
case "$mode" in
  ping-sockets) range="0 2147483647" expect=replied codes="0 1" ;;
  capability) range="1 0" expect=replied codes="0 1" ;;
  # The check could not run fully: pings never left.
  no-rights) range="1 0" expect=FAILED codes="2" ;;
  *) echo "usage: check_installed.sh ping-sockets|capability|no-rights"; exit 2 ;;
esac
sysctl -q -w net.ipv4.ping_group_range="$range" # this namespace's own setting
nobody=$(id -u nobody) && nogroup=$(id -g nobody) || { echo "skipped: no user nobody"; exit 77; }
home=$(mktemp -d /run/nk-package-XXXXXX)
trap 'rm -rf "$home"' EXIT
chown "$nobody:$nogroup" "$home"
chmod 700 "$home"

out=$(env -i HOME="$home" XDG_CONFIG_HOME="$home" XDG_RUNTIME_DIR="$home" PATH=/usr/bin:/bin \
  timeout 120 setpriv --reuid="$nobody" --regid="$nogroup" --clear-groups -- netkestrel --check 2>&1)
code=$?
echo "$out"
failed=0
case " $codes " in *" $code "*) ;; *) echo "FAILED: exit $code, expected one of $codes"; failed=1 ;; esac
for row in "Loop Back +127\.0\.0\.1" "Host Name +$NK_LAB_HOSTNAME" "Gateway +$NK_LAB_GATEWAY"; do
  echo "$out" | grep -Eq "$row +$expect +$expect +$expect" || { echo "FAILED: $row is not $expect"; failed=1; }
done
exit "$failed"
