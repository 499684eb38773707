#!/bin/sh
# The check's systemd units as systemd reads them, offline (no systemd needs to run): every line
# understood by `systemd-analyze verify`, with the program path pointed at this build, and the
# system service's exposure kept low by `systemd-analyze security`, so a hardening line lost or
# misspelt fails here rather than on a server.
set -u
build=${1:?usage: units_test.sh BUILD_DIR}
command -v systemd-analyze >/dev/null || { echo "skipped: needs systemd-analyze (package systemd)"; exit 77; }
passed=0 failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
bad() { failed=$((failed + 1)); echo "FAILED: $1"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for scope in system user; do
  mkdir -p "$work/$scope"
  for unit in netkestrel-check.service netkestrel-check.timer; do
    [ -f "$build/systemd/$scope/$unit" ] || { bad "no $scope/$unit in $build/systemd"; continue; }
    # verify wants the ExecStart program to exist: this build's, not the installed one.
    sed "s|^ExecStart=[^ ]*/netkestrel |ExecStart=$build/netkestrel |" "$build/systemd/$scope/$unit" >"$work/$scope/$unit"
  done
  grep -q "^ExecStart=$build/netkestrel --check" "$work/$scope/netkestrel-check.service" \
    && ok "$scope service runs netkestrel --check" || bad "$scope service: $(grep ExecStart "$work/$scope/netkestrel-check.service")"
done

# Any word systemd does not take (a misspelt key, a wrong value) is a warning on standard error,
# not an exit status: both must be clean.
verify() {
  local scope=$1
  shift
  out=$(SYSTEMD_UNIT_PATH="$work/$scope:" systemd-analyze "$@" verify --man=no \
    "$work/$scope/netkestrel-check.service" "$work/$scope/netkestrel-check.timer" 2>&1)
  code=$?
  [ "$code" = 0 ] && [ -z "$out" ] && ok "$scope units verify" || bad "$scope units: exit $code: $out"
}
verify system
XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work} verify user --user

# A unit with a broken line must not pass, or the checks above prove nothing.
sed -i 's/^AccuracySec=/AccuracySecs=/' "$work/system/netkestrel-check.timer"
out=$(SYSTEMD_UNIT_PATH="$work/system:" systemd-analyze verify --man=no "$work/system/netkestrel-check.timer" 2>&1)
echo "$out" | grep -q "AccuracySecs" && ok "a misspelt key is reported" || bad "a misspelt key passed: $out"

# Exposure on systemd's scale of 0 to 10 (the threshold counts tenths): the service runs as a
# dynamic user without capabilities, in a read-only system.
report=$(SYSTEMD_UNIT_PATH="$work/system:" systemd-analyze security --offline=yes --threshold=25 \
  "$work/system/netkestrel-check.service" 2>&1)
code=$?
level=$(echo "$report" | sed -n 's/.*Overall exposure level for netkestrel-check.service: \([0-9.]*\).*/\1/p')
[ "$code" = 0 ] && [ -n "$level" ] && ok "exposure $level of 10" || bad "exposure: exit $code, $(echo "$report" | tail -3)"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
