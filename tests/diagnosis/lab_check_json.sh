#!/bin/sh
# `netkestrel --check --json` in the lab, one scenario after another: each changes the lab (the
# PC's resolver file, its routes, a DNS server of our own, the gateway's port to the PC), runs the
# check and restores what it changed. Run as root inside the lab (scripts/lab.sh run).
set -u
program=${1:?usage: lab_check_json.sh PATH_TO_NETKESTREL}
here=$(cd "$(dirname "$0")" && pwd)
lab=$(cd "$here/../../scripts" && pwd)/lab.sh
passed=0 failed=0
config=$(mktemp -d)
# Preferences, runtime files and the history stay in the test's own folder.
export XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$config" XDG_STATE_HOME="$config/state"
resolver=/etc/netns/$NK_LAB_PC_NS/resolv.conf
echo_dns_pid=

cleanup() {
  [ -n "$echo_dns_pid" ] && kill "$echo_dns_pid" 2>/dev/null
  rm -rf "$config"
}
trap cleanup EXIT

# The resolver file we rewrite must be the lab's, the one mounted over /etc/resolv.conf here.
[ -f "$resolver" ] && [ "$(stat -c %d:%i "$resolver")" = "$(stat -c %d:%i /etc/resolv.conf)" ] \
  || { echo "skipped: not inside the lab's PC namespace"; exit 77; }
original_resolver=$(cat "$resolver")

resolvers() {
  { echo "search lab"; for server in "$@"; do echo "nameserver $server"; done
    echo "options timeout:1 attempts:1"; } >"$resolver"
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local until=$(($(date +%s) + $1)); shift
  until "$@"; do [ "$(date +%s)" -lt "$until" ] || return 1; sleep 0.1; done
}

# The PC's adapter as the check reads it: up, or down (no carrier, not operational). Its
# operational state follows its peer's switch a moment later (the kernel's link watch).
adapter_line() { ip -o link show dev "$NK_LAB_DHCP_IF"; }
adapter_is() {
  case "$1:$(adapter_line)" in
    up:*"<"*LOWER_UP*">"*" state UP "*) return 0 ;;
    down:*"<"*NO-CARRIER*">"*) adapter_line | grep -qv " state UP " ;;
    *) return 1 ;;
  esac
}
# Switches the gateway's side of the PC's adapter and waits until the PC sees it.
switch_peer() {
  ip -n "$NK_LAB_GW_NS" link set pc-lan0 "$1"
  wait_for 10 adapter_is "$1" || echo "lab: 10 s after its peer went $1, the PC's adapter reads: $(adapter_line)"
}

# Runs the check with this target and a one-second ping time-out; $report and $code hold the result.
check() {
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\netkestrel\\TfrmMain]\r\n"edTarget_Text"="%s"\r\n"spinTimeOut_Value"="1000"\r\n' \
    "$1" >"$config/netkestrel-registry.reg"
  report=$(env -u DISPLAY "$program" --check --json 2>"$config/stderr")
  code=$?
}

expect() {
  scenario=$1; shift
  if printf '%s' "$report" | python3 "$here/check_json.py" "$scenario" "$code" "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)); cat "$config/stderr"
  fi
}

resolvers "$NK_LAB_DNS1"
check srv.lab
expect "all working" exit=0 verdict=none headline="Everything works" loopback=ok link=ok address=ok \
  gateway=ok gateway.probe=not-run dns1=ok dns1.probe=answers dns2=not-applicable dhcp=ok name=ok target=ok \
  adapter.link=up

ip route replace default via "$NK_LAB_ECHO_HOST" dev "$NK_LAB_DHCP_IF"
check srv.lab
expect "gateway answers ARP, ignores echo" verdict=none gateway=degraded gateway.ping=failed \
  gateway.probe=answers gateway.text="answers on the local network, ignores ping" target=ok \
  headline="Everything works; the gateway ignores ping but answers on the local network"
ip route replace default via "$NK_LAB_GATEWAY" dev "$NK_LAB_DHCP_IF"

ip netns exec "$NK_LAB_ECHO_NS" dnsmasq --conf-file=/dev/null --user=root --group=root \
  --pid-file="$config/echo-dns.pid" --listen-address="$NK_LAB_ECHO_OTHER" --bind-interfaces \
  --no-resolv --no-hosts --no-poll --address=/#/ --log-facility="$config/echo-dns.log"
wait_for 10 test -s "$config/echo-dns.pid" \
  || echo "lab: the second DNS server wrote no pid file within 10 s: $(cat "$config/echo-dns.log" 2>/dev/null)"
echo_dns_pid=$(cat "$config/echo-dns.pid" 2>/dev/null)
resolvers "$NK_LAB_DNS1" "$NK_LAB_ECHO_OTHER"
check srv.lab
expect "DNS server answers queries, ignores echo" exit=0 verdict=none dns2=degraded dns2.ping=failed \
  dns2.probe=answers dns2.text="answers queries, ignores ping" \
  headline="Everything works; DNS 2 ignores ping but answers queries"
[ -n "$echo_dns_pid" ] && kill "$echo_dns_pid" && echo_dns_pid=

resolvers "$NK_LAB_DNS1" "$NK_LAB_DNS2"
check srv.lab
expect "DNS server with nobody at its address" verdict=dns2 dns2=failed dns2.ping=failed dns2.probe=silent \
  headline="DNS 2 does not answer DNS queries"
# The same without --json: the verdict first, then a line per layer with its mark and title.
text=$(env -u DISPLAY "$program" --check 2>/dev/null)
if [ "$(printf '%s\n' "$text" | sed -n 1p)" = "✖ DNS 2 does not answer DNS queries" ] &&
   [ "$(printf '%s\n' "$text" | sed '/^Configuration$/,$d' | grep -cE '^  [✔▲✖–]  [A-Z]')" = 12 ] &&
   printf '%s\n' "$text" | grep -Eq "^  ✖  DNS 2 +$NK_LAB_DNS2 +does not answer DNS queries$"; then
  passed=$((passed + 1)); echo "ok: text diagnosis first"
else
  failed=$((failed + 1)); echo "FAILED: text diagnosis:"; echo "$text"
fi

# The gateway's address on the PC's second segment: it answers pings, and nothing listens on port 53.
resolvers "$NK_LAB_DNS1" 198.18.2.1
check srv.lab
expect "DNS server host with nothing listening" verdict=dns2 dns2=failed dns2.ping=replied dns2.probe=refused \
  headline="DNS 2 refuses DNS queries: nothing listens on port 53"
resolvers "$NK_LAB_DNS1"

check nosuch.lab
expect "target name that does not exist" exit=1 verdict=name name=failed name.probe=answers \
  name.text="no such name" target=failed target.text="no reply: its name does not resolve" dns1=ok

ip route del default
check srv.lab
expect "no default route" verdict=gateway gateway=failed gateway.text="no default gateway" gateway.probe=not-run \
  target=ok
ip route replace default via "$NK_LAB_GATEWAY" dev "$NK_LAB_DHCP_IF"

switch_peer down
check srv.lab
expect "link down" exit=1 verdict=link link=failed link.probe=silent adapter.link=down \
  link.text="cable unplugged or Wi-Fi not connected" headline="No connection: cable unplugged or Wi-Fi not connected"
switch_peer up

# Last, since the lease does not come back: the DHCP server stops and the PC's address goes.
"$lab" ctl "$NK_LAB_ID" stop-dhcp
ip -4 addr flush dev "$NK_LAB_DHCP_IF"
check srv.lab
expect "no lease" exit=1 verdict=address address=failed address.text="no address from DHCP" \
  headline="No address from DHCP"

printf '%s\n' "$original_resolver" >"$resolver"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
