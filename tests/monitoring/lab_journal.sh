#!/bin/bash
# Outages to the journal, inside the lab (scripts/lab.sh run) and a mount namespace of the test's
# own, where a tmpfs on /run/systemd holds a stand-in journal socket: the user timer's command
# (read from its unit) run three times as `nobody` with its own history. A target nobody answers
# begins an outage (one entry), failing again adds none, answering again ends it (one entry, with
# its duration); a check without history says nothing.
set -u
build=${1:?usage: lab_journal.sh BUILD_DIR}
unit=$build/systemd/user/netkestrel-check.service
[ -f "$unit" ] || { echo "FAILED: no $unit"; exit 1; }
if [ "${NK_JOURNAL_NS:-}" != 1 ]; then
  command -v unshare >/dev/null || { echo "skipped: needs unshare"; exit 77; }
  NK_JOURNAL_NS=1 exec unshare --mount --propagation private -- "$0" "$@"
fi
nobody=$(id -u nobody) && nogroup=$(id -g nobody) || { echo "skipped: no user nobody"; exit 77; }
passed=0 failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
bad() { failed=$((failed + 1)); echo "FAILED: $1"; }

mkdir -p /run/systemd
mount -t tmpfs -o mode=755 nk-journal /run/systemd || { echo "skipped: cannot mount a tmpfs on /run/systemd"; exit 77; }
mkdir -p /run/systemd/journal /run/systemd/entries
work=$(mktemp -d /run/nk-journal-XXXXXX)
receiver=
cleanup() {
  [ -n "$receiver" ] && kill "$receiver" 2>/dev/null && wait "$receiver" 2>/dev/null
  [ -n "${saved_resolver:-}" ] && printf '%s\n' "$saved_resolver" >"$resolver"
  rm -rf "$work"
}
trap cleanup EXIT
python3 - /run/systemd/journal/socket /run/systemd/entries <<'PY' &
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o666)
n = 0
while True:
    data = s.recv(1 << 20)
    with open(os.path.join(sys.argv[2], ".new"), "wb") as f:
        f.write(data)
    os.rename(os.path.join(sys.argv[2], ".new"), os.path.join(sys.argv[2], "entry%d" % n))
    n += 1
PY
receiver=$!
for _ in $(seq 50); do [ -S /run/systemd/journal/socket ] && break; sleep 0.1; done
[ -S /run/systemd/journal/socket ] || { echo "FAILED: the stand-in journal did not start"; exit 1; }

sysctl -q -w net.ipv4.ping_group_range="0 2147483647"
# Both DNS servers working (the lab's second one never answers), so that the target alone decides.
resolver=/etc/netns/$NK_LAB_PC_NS/resolv.conf
[ -f "$resolver" ] && [ "$(stat -c %d:%i "$resolver")" = "$(stat -c %d:%i /etc/resolv.conf)" ] \
  || { echo "FAILED: not inside the lab's PC namespace: its resolver file is not mounted"; exit 1; }
saved_resolver=$(cat "$resolver")
printf 'nameserver %s\nnameserver %s\noptions timeout:1 attempts:1\n' "$NK_LAB_DNS1" "$NK_LAB_DNS_OTHER" >"$resolver"
chmod 711 "$NK_LAB_DIR" # the lease readable as in /var/lib/dhcp
chmod 755 "$work"
install -d -o "$nobody" -g "$nogroup" -m 700 "$work/home"
command=$(sed -n 's/^ExecStart=//p' "$unit")
read -r -a argv <<<"$command"
argv[0]=$build/netkestrel
[ "${argv[*]:1}" = "--check" ] && ok "the user unit runs: $command" || bad "the user unit runs: $command"

# check TARGET [ARGS...]: the unit's command with TARGET in the preferences, as `nobody`.
check() {
  local target=$1
  shift
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\netkestrel\\TfrmMain]\r\n"edTarget_Text"="%s"\r\n' "$target" \
    >"$work/home/netkestrel-registry.reg"
  chown "$nobody:$nogroup" "$work/home/netkestrel-registry.reg"
  env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_CONFIG_HOME="$work/home" XDG_STATE_HOME="$work/home/state" \
    timeout 120 setpriv --reuid="$nobody" --regid="$nogroup" --clear-groups -- "${argv[@]}" "$@" \
    >/dev/null 2>"$work/stderr"
  code=$?
}
# entry N: the Nth datagram, once it is there (the check has ended: it was sent).
entry() {
  for _ in $(seq 50); do [ -f "/run/systemd/entries/entry$1" ] && break; sleep 0.1; done
  cat "/run/systemd/entries/entry$1" 2>/dev/null
}
field() { echo "$1" | sed -n "s/^$2=//p"; }
count() { find /run/systemd/entries -name 'entry*' | wc -l; }

check "$NK_LAB_DROPPED" --no-history
[ "$code" = 1 ] && [ "$(count)" = 0 ] && ok "a failing check without history: no entry" \
  || bad "without history: exit $code, $(count) entries"
check "$NK_LAB_DROPPED"
began=$(entry 0)
echo "$began" | sed 's/^/  began: /'
[ "$code" = 1 ] && [ "$(field "$began" MESSAGE_ID)" = 0cd5cb44de1943dea4dbe0eccf131b0a ] \
  && [ "$(field "$began" LAYER)" = target ] && [ "$(field "$began" SYSLOG_IDENTIFIER)" = netkestrel ] \
  && [ "$(field "$began" PRIORITY)" = 4 ] && [ "$(field "$began" MESSAGE)" = "Network outage began: Target failed" ] \
  && [ -z "$(field "$began" DURATION)" ] && ok "the first failing pass began an outage" || bad "began: exit $code, $began"
check "$NK_LAB_DROPPED"
check www.lab
ended=$(entry 1)
echo "$ended" | sed 's/^/  ended: /'
duration=$(field "$ended" DURATION)
[ "$code" = 0 ] && [ "$(field "$ended" MESSAGE_ID)" = 87e393418907409eb50b03adad66ff86 ] \
  && [ "$(field "$ended" LAYER)" = target ] && [ "$(field "$ended" PRIORITY)" = 5 ] \
  && [[ "$duration" =~ ^[0-9]+$ ]] && [[ "$(field "$ended" MESSAGE)" == "Network outage ended after $duration s (Target)" ]] \
  && ok "the working pass ended it after $duration s" || bad "ended: exit $code, $ended"
[ "$(count)" = 2 ] && ok "failing again added no entry" || bad "$(count) entries: $(cat /run/systemd/entries/entry*)"
# What --outages lists is the outage the journal was told of.
outage=$(env -i XDG_STATE_HOME="$work/home/state" setpriv --reuid="$nobody" --regid="$nogroup" --clear-groups -- \
  "$build/netkestrel" --outages --format json | python3 -c '
import json, sys
o = json.load(sys.stdin)
print(len(o), o[0]["layer"], int(o[0]["duration_s"] + 0.5))' 2>&1)
[ "$outage" = "1 target $duration" ] && ok "--outages lists the same outage" || bad "--outages: $outage"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
