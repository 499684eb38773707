#!/bin/bash
# The diagnosis of `netkestrel --check --json` in the common failures, one lab situation a row:
# each row sets its situation up for real, runs the check (target www.lab unless said, ping
# time-out 1000 ms), checks the verdict, the deciding text and the exit code, restores what it
# changed and prints: situation | verdict | exit | time | bound. Run as root inside the lab
# (scripts/lab.sh run). Times are printed for bench/diagnosis, never judged here.
set -u
program=$(realpath "${1:?usage: lab_table.sh PATH_TO_NETKESTREL}")
here=$(cd "$(dirname "$0")" && pwd)
lab=$(cd "$here/../../scripts" && pwd)/lab.sh
python=${NK_LAB_PYTHON:-python3}
readonly timeout_ms=1000
# Three pings' time-outs, the pass's spacing and two seconds for the diagnosis's own probes.
bound=$(awk -v t="$timeout_ms" 'BEGIN { printf "%.3f", 3 * t / 1000 + 0.625 + 2 }')
passed=0 failed=0
config=$(mktemp -d)
export XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$config" XDG_STATE_HOME="$config/state"
resolver=/etc/netns/$NK_LAB_PC_NS/resolv.conf
gw_ns=$NK_LAB_GW_NS
gateway=$NK_LAB_GATEWAY
started=() relay_pids=() portal_pids=()  # processes this test started, stopped by id when it ends
check_address=  # the preference's connectivity check for the next check, "" for none

stop_started() {
  local pid
  for pid in "${started[@]}" "${relay_pids[@]}" "${portal_pids[@]}"; do kill "$pid" 2>/dev/null; done
  started=() relay_pids=() portal_pids=()
}
cleanup() {
  stop_started
  [ -n "${original_resolver:-}" ] && printf '%s\n' "$original_resolver" >"$resolver"
  [ -n "${uplink_mtu:-}" ] && big_packets_pass
  rm -rf "$config"
}
trap cleanup EXIT

[ -f "$resolver" ] && [ "$(stat -c %d:%i "$resolver")" = "$(stat -c %d:%i /etc/resolv.conf)" ] \
  || { echo "skipped: not inside the lab's PC namespace"; exit 77; }
[ -n "${NK_LAB_WWW:-}" ] || { echo "skipped: this lab has no hosts beyond its gateway"; exit 77; }
original_resolver=$(cat "$resolver")

# --- the lab's moves ------------------------------------------------------------------------------

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local until=$(($(date +%s) + $1)); shift
  until "$@"; do [ "$(date +%s)" -lt "$until" ] || return 1; sleep 0.1; done
}
lab_fault() { echo "lab: $*" >&2; return 1; }
replies() { ping -n -q -c1 -W"${2:-1}" "$1" >/dev/null 2>&1; }
silent() { ! replies "$@"; }
gw_sysctl() { ip netns exec "$gw_ns" sysctl -qw "$1"; }

resolvers() {
  { echo "search lab"; for server in "$@"; do echo "nameserver $server"; done
    echo "options timeout:1 attempts:1"; } >"$resolver"
}
two_dns() { resolvers "$NK_LAB_DNS1" "$NK_LAB_DNS_OTHER"; }

link_is() {
  case "$2:$(ip -o link show dev "$1")" in
    up:*"<"*LOWER_UP*">"*" state UP "*) return 0 ;;
    down:*"<"*NO-CARRIER*">"*) ip -o link show dev "$1" | grep -qv " state UP " ;;
    off:*) ip -o link show dev "$1" | grep -qv "<[^>]*,UP[,>]" ;;
    *) return 1 ;;
  esac
}
# Switches the gateway's side of a PC adapter and waits until the PC sees it.
switch_peer() {
  ip -n "$gw_ns" link set "$1" "$3"
  wait_for 10 link_is "$2" "$3" || lab_fault "10 s after its peer went $3, $2 reads: $(ip -o link show dev "$2")"
}
default_via_gateway() { ip route replace default via "$gateway" dev "$NK_LAB_DHCP_IF"; }

# The gateway dies but the segment stays: its address leaves the bridge and it stops routing.
kill_gateway() {
  ip -n "$gw_ns" addr del "$gateway/24" dev br0 && gw_sysctl net.ipv4.ip_forward=0
}
revive_gateway() {
  ip -n "$gw_ns" addr replace "$gateway/24" dev br0; gw_sysctl net.ipv4.ip_forward=1
  ip neigh flush dev "$NK_LAB_DHCP_IF" to "$gateway"
}

slow_echo_pid=
start_slow_echo() {
  gw_sysctl net.ipv4.icmp_echo_ignore_all=1 || return 1
  rm -f "$config/echo.ready"
  ip netns exec "$gw_ns" "$python" "$NK_LAB_HOSTS" slow-echo "$config/echo.ready" 0.8 &
  slow_echo_pid=$!; started+=("$slow_echo_pid")
  wait_for 10 test -s "$config/echo.ready" || lab_fault "the slow echo responder did not start"
}
stop_slow_echo() {
  [ -n "$slow_echo_pid" ] && kill "$slow_echo_pid" 2>/dev/null; slow_echo_pid=
  gw_sysctl net.ipv4.icmp_echo_ignore_all=0
}
# A reply after the responder's 800 ms, below the time-out.
gateway_replies_slowly() {
  ping -n -c1 -W2 "$gateway" 2>/dev/null | grep -Eq 'time=(8[0-9][0-9]|9[0-9][0-9])(\.[0-9]+)? ms'
}

lease_backup=$config/dhclient.leases.kept
expire_lease() {
  kill -STOP "$NK_LAB_DHCLIENT_PID" || return 1
  cp -p "$NK_LAB_DHCLIENT_LEASES" "$lease_backup" || return 1
  local renew rebind expire
  renew=$(date -u -d '-30 min' '+%w %Y/%m/%d %H:%M:%S')
  rebind=$(date -u -d '-20 min' '+%w %Y/%m/%d %H:%M:%S')
  expire=$(date -u -d '-10 min' '+%w %Y/%m/%d %H:%M:%S')
  sed -i -E -e "s|^( *renew ).*;.*|\1$renew;|" -e "s|^( *rebind ).*;.*|\1$rebind;|" \
    -e "s|^( *expire ).*;.*|\1$expire;|" "$NK_LAB_DHCLIENT_LEASES" &&
  grep -q "expire $expire;" "$NK_LAB_DHCLIENT_LEASES" &&
  ip -4 addr show dev "$NK_LAB_DHCP_IF" | grep -q "inet $NK_LAB_PC_ADDR/"
}
restore_lease() {
  [ -f "$lease_backup" ] && cp -p "$lease_backup" "$NK_LAB_DHCLIENT_LEASES"
  kill -CONT "$NK_LAB_DHCLIENT_PID"
}

no_lease() {
  "$lab" ctl "$NK_LAB_ID" stop-dhcp && ip -4 addr flush dev "$NK_LAB_DHCP_IF" &&
  [ -z "$(ip -4 -o addr show dev "$NK_LAB_DHCP_IF")" ] && silent "$NK_LAB_DHCP_SERVER"
}
lease_back() {
  "$lab" ctl "$NK_LAB_ID" start-dhcp
  ip -4 addr replace "$NK_LAB_PC_ADDR/24" dev "$NK_LAB_DHCP_IF" && default_via_gateway
}

# lan1's default route wins by its metric and leads to an address nobody holds.
two_default_routes() {
  ip route del default &&
  ip route add default via "$gateway" dev "$NK_LAB_DHCP_IF" metric 100 &&
  ip route add default via 198.18.2.99 dev "$NK_LAB_STATIC_IF" metric 50 &&
  ip route get "$NK_LAB_WWW" | grep -q " dev $NK_LAB_STATIC_IF "
}
one_default_route() {
  ip route del default via 198.18.2.99 dev "$NK_LAB_STATIC_IF" metric 50
  ip route del default via "$gateway" dev "$NK_LAB_DHCP_IF" metric 100
  default_via_gateway
}

# The PC's lease from a server behind the gateway, through a relay on the gateway: the LAN's own
# server is refused by the PC's client, the lab's client gives way to one of ours. The PC keeps its
# address, which the LAN's server still gives its name.
lab_dhclient_stopped=
lease_through_relay() {
  local server_ns=$1 server=$2 name=relay-${2##*.}
  ip netns exec "$server_ns" dnsmasq --conf-file=/dev/null --user=root --group=root --port=0 \
    --pid-file="$config/$name-server.pid" --dhcp-leasefile="$config/$name-server.leases" \
    --dhcp-range=198.18.1.100,198.18.1.150,255.255.255.0,1h \
    --dhcp-host="$(cat "/sys/class/net/$NK_LAB_DHCP_IF/address"),$NK_LAB_PC_ADDR" \
    --dhcp-option=option:router,"$gateway" \
    --dhcp-option=option:dns-server,"$NK_LAB_DNS1","$NK_LAB_DNS_OTHER" \
    --log-facility="$config/$name-server.log" &&
  ip netns exec "$gw_ns" dnsmasq --conf-file=/dev/null --user=root --group=root --port=0 \
    --pid-file="$config/$name-relay.pid" --dhcp-relay="$gateway,$server" \
    --log-facility="$config/$name-relay.log" || return 1
  wait_for 5 test -s "$config/$name-server.pid" && wait_for 5 test -s "$config/$name-relay.pid" ||
    lab_fault "the relay or its server did not start" || return 1
  relay_pids+=("$(cat "$config/$name-server.pid")" "$(cat "$config/$name-relay.pid")")
  if [ -z "$lab_dhclient_stopped" ]; then
    kill -TERM "$NK_LAB_DHCLIENT_PID"; lab_dhclient_stopped=yes
  fi
  ip -4 addr flush dev "$NK_LAB_DHCP_IF"
  printf 'reject %s;\n' "$NK_LAB_DHCP_SERVER" >"$config/dhclient.conf"
  dhclient -4 -v -cf "$config/dhclient.conf" -pf "$NK_LAB_DIR/$name.pid" -lf "$NK_LAB_DIR/$name.leases" \
    -sf "$NK_LAB_DIR/dhclient-script" "$NK_LAB_DHCP_IF" >"$config/$name-dhclient.log" 2>&1 &
  relay_pids+=("$!")
  wait_for 30 grep -q "dhcp-server-identifier $server;" "$NK_LAB_DIR/$name.leases" &&
    wait_for 5 test -s "$NK_LAB_DIR/$name.pid" ||
    lab_fault "no lease through the relay: $(tail -5 "$config/$name-dhclient.log")" || return 1
  relay_pids+=("$(cat "$NK_LAB_DIR/$name.pid")")
}
# The relay, its server and our client go; the PC keeps its address.
end_relay() {
  local pid
  for pid in "${relay_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${relay_pids[@]}"; do wait_for 5 eval "! kill -0 $pid 2>/dev/null"; done
  relay_pids=()
}
relay_ping() { lease_through_relay "$NK_LAB_WAN_NS" "$NK_LAB_WWW" && replies "$NK_LAB_WWW"; }
relay_silent() { lease_through_relay "$NK_LAB_WEB_NS" "$NK_LAB_WEB" && silent "$NK_LAB_WEB"; }

ping_range=
forbid_pings() {
  ping_range=$(sysctl -n net.ipv4.ping_group_range) && sysctl -qw net.ipv4.ping_group_range="1 0" &&
  ! { command -v getcap >/dev/null && getcap "$program" | grep -q cap_; } &&
  chmod 711 "$config" && mkdir -p "$config/user" && chown nobody "$config/user" &&
  setpriv --reuid=nobody --regid=nogroup --clear-groups "$python" -c '
import socket, sys
try:
    socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_ICMP)
except PermissionError:
    sys.exit(0)
sys.exit("the user nobody may open an ICMP socket")'
}
allow_pings_again() { [ -n "$ping_range" ] && sysctl -qw net.ipv4.ping_group_range="$ping_range"; }

# A sign-in page on the gateway: its DNS answers every name with the gateway's own address, and its
# web server sends every request to its login page. Without "search lab" ($1 empty) www.lab is no
# local name, and where it leads gives the page away; with it only the connectivity check can.
portal_server='
import http.server, sys
class Portal(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(302)
        self.send_header("Location", "http://%s/login" % sys.argv[1])
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.HTTPServer((sys.argv[1], 80), Portal)
open(sys.argv[2], "w").write("ready")
server.serve_forever()'
portal_on() {
  rm -f "$config/portal-dns.pid" "$config/portal.ready"
  ip netns exec "$gw_ns" dnsmasq --conf-file=/dev/null --user=root --group=root --port=53 --no-resolv \
    --no-hosts --bind-interfaces --listen-address="$gateway" --address="/#/$gateway" \
    --pid-file="$config/portal-dns.pid" --log-facility="$config/portal-dns.log" &&
  wait_for 5 test -s "$config/portal-dns.pid" || lab_fault "the portal's DNS did not start" || return 1
  portal_pids+=("$(cat "$config/portal-dns.pid")")
  ip netns exec "$gw_ns" "$python" -c "$portal_server" "$gateway" "$config/portal.ready" &
  portal_pids+=("$!")
  wait_for 10 test -s "$config/portal.ready" || lab_fault "the portal's web server did not start" || return 1
  { [ -n "${1:-}" ] && echo "search $1"; echo "nameserver $gateway"; echo "options timeout:1 attempts:1"; } >"$resolver"
  getent hosts www.lab | grep -q "^$gateway " || lab_fault "www.lab does not lead to the gateway"
}
portal_with_check() { portal_on lab && check_address=http://check.lab/generate_204; }
portal_off() {
  local pid
  for pid in "${portal_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${portal_pids[@]}"; do wait_for 5 eval "! kill -0 $pid 2>/dev/null"; done
  portal_pids=() check_address=
  two_dns
}

# The uplink carries less than the LAN, and the gateway's "fragmentation needed" never leaves it: a
# path that swallows big packets without a word.
uplink_mtu=
big_packets_rules='table ip nk_big_packets {
  chain out {
    type filter hook output priority 0; policy accept;
    icmp type destination-unreachable icmp code frag-needed drop
  }
}'
big_packets_dropped() {
  uplink_mtu=$(ip -n "$gw_ns" -o link show "$NK_LAB_GW_UPLINK" | sed -n 's/.* mtu \([0-9]*\) .*/\1/p')
  [ -n "$uplink_mtu" ] && ip -n "$gw_ns" link set "$NK_LAB_GW_UPLINK" mtu 1412 &&
  printf '%s\n' "$big_packets_rules" | ip netns exec "$gw_ns" nft -f - &&
  replies "$NK_LAB_WWW" && ! ping -n -q -c1 -W1 -M do -s 1472 "$NK_LAB_WWW" >/dev/null 2>&1
}
# The same small uplink, its "fragmentation needed" let out: the sender learns the path's MTU.
big_packets_reported() {
  uplink_mtu=$(ip -n "$gw_ns" -o link show "$NK_LAB_GW_UPLINK" | sed -n 's/.* mtu \([0-9]*\) .*/\1/p')
  [ -n "$uplink_mtu" ] && ip -n "$gw_ns" link set "$NK_LAB_GW_UPLINK" mtu 1412 && ip route flush cache &&
  replies "$NK_LAB_WWW" && ! ping -n -q -c1 -W1 -M do -s 1472 "$NK_LAB_WWW" >/dev/null 2>&1 &&
  ip route flush cache
}
big_packets_pass() {
  ip netns exec "$gw_ns" nft delete table ip nk_big_packets 2>/dev/null
  [ -n "$uplink_mtu" ] && ip -n "$gw_ns" link set "$NK_LAB_GW_UPLINK" mtu "$uplink_mtu"
  uplink_mtu=
  ip route flush cache
}

# --- the check --------------------------------------------------------------------------------

# Runs the check with this target and the time-out (as the user nobody when $2 is "nobody");
# $report, $code and $seconds hold the result.
check() {
  local home=$config runner=()
  if [ "${2:-}" = nobody ]; then
    home=$config/user
    runner=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all
            env XDG_CONFIG_HOME="$home" XDG_RUNTIME_DIR="$home" XDG_STATE_HOME="$home/state")
  fi
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\netkestrel\\TfrmMain]\r\n"edTarget_Text"="%s"\r\n"spinTimeOut_Value"="%s"\r\n' \
    "$1" "$timeout_ms" >"$home/netkestrel-registry.reg"
  [ -z "$check_address" ] ||
    printf '"edCheckAddress_Text"="%s"\r\n' "$check_address" >>"$home/netkestrel-registry.reg"
  [ "$home" = "$config" ] || chown nobody "$home/netkestrel-registry.reg"
  local start end
  start=$(date +%s.%N)
  report=$(env -u DISPLAY "${runner[@]}" timeout -k 5 60 "$program" --check --json 2>"$config/stderr")
  code=$?
  end=$(date +%s.%N)
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
}

summary_of() {
  printf '%s' "$report" | "$python" -c '
import json, sys
try:
    r = json.load(sys.stdin)
    print(r["verdict"]["layer"])
    print("  headline: %s" % r["verdict"]["text"])
    print("  layers: " + "; ".join("%s %s (%s)" % (l["layer"], l["state"], l["text"]) for l in r["layers"]))
    print("  pings without reply: " + (", ".join("%s %s (%d of 3)" % (g["label"], g["target"], n) for g, n in
          ((g, sum(c["state"] == "failed" for c in g["cells"])) for g in r["rows"]) if n) or "none"))
except Exception as error:
    print("?")
    print("  no report: %s" % error)' 2>&1
}

# row SITUATION TARGET SETUP RESTORE [nobody] -- EXPECTATION...
row() {
  local situation=$1 target=$2 setup=$3 restore=$4 user=; shift 4
  [ "$1" = nobody ] && { user=nobody; shift; }
  [ "$1" = -- ] && shift
  local outcome verdict details
  if $setup; then
    check "$target" "$user"
    details=$(printf '%s' "$report" | "$python" "$here/check_json.py" "$situation" "$code" "$@" | grep '^FAILED')
    verdict=$(summary_of | head -1)
    if [ -z "$details" ]; then
      outcome=ok; passed=$((passed + 1))
    else
      outcome=FAILED; failed=$((failed + 1))
      details="$details"$'\n'"$(summary_of | tail -n +2)"$'\n'"$(head -c 600 "$config/stderr")"
    fi
  else
    outcome=FAILED; failed=$((failed + 1)); verdict=- code=- seconds=0
    details="  the lab could not set this situation up"
  fi
  $restore
  printf 'row: %s | %s | %s | %s s | %s s | %s\n' "$situation" "$verdict" "$code" "$seconds" "$bound" "$outcome"
  [ -n "$details" ] && printf '%s\n' "$details"
  return 0
}

nothing() { :; }
gw_ignores_ping() { gw_sysctl net.ipv4.icmp_echo_ignore_all=1 && silent "$gateway" && replies "$NK_LAB_WWW"; }
gw_answers_ping() { gw_sysctl net.ipv4.icmp_echo_ignore_all=0; }
gw_gone() { ip neigh flush dev "$NK_LAB_DHCP_IF"; kill_gateway && silent "$gateway" && silent "$NK_LAB_WWW"; }
# The PC's neighbour entry is confirmed just before the gateway dies, and still REACHABLE.
gw_gone_fresh() {
  replies "$gateway" 2 && kill_gateway &&
  ip neigh show "$gateway" dev "$NK_LAB_DHCP_IF" | grep -q REACHABLE
}
cable_out() { switch_peer pc-lan0 "$NK_LAB_DHCP_IF" down; }
cable_in() { switch_peer pc-lan0 "$NK_LAB_DHCP_IF" up; }
adapter_off() { ip link set "$NK_LAB_DHCP_IF" down && link_is "$NK_LAB_DHCP_IF" off; }
adapter_on() { ip link set "$NK_LAB_DHCP_IF" up; wait_for 10 link_is "$NK_LAB_DHCP_IF" up; default_via_gateway; }
other_cable_out() { switch_peer pc-lan1 "$NK_LAB_STATIC_IF" down; }
other_cable_in() { switch_peer pc-lan1 "$NK_LAB_STATIC_IF" up; }
dns1_refused() { resolvers "$NK_LAB_DNS_REFUSED" "$NK_LAB_DNS_OTHER"; }
only_refused() { resolvers "$NK_LAB_DNS_REFUSED"; }
# shellcheck disable=SC2086  # two addresses
dns_hung() { resolvers $NK_LAB_DNS_HUNG && replies ${NK_LAB_DNS_HUNG%% *}; }
# shellcheck disable=SC2086
dns_closed() { resolvers $NK_LAB_DNS_CLOSED && replies ${NK_LAB_DNS_CLOSED%% *}; }
dns_unused() { resolvers "$NK_LAB_DNS2" "$NK_LAB_SILENT" && silent "$NK_LAB_DNS2"; }
one_dns() { resolvers "$NK_LAB_DNS1"; }
gw_slow() { start_slow_echo && gateway_replies_slowly && replies "$NK_LAB_WWW"; }
uplink_down() { ip -n "$gw_ns" link set "$NK_LAB_GW_UPLINK" down && replies "$gateway" && silent "$NK_LAB_WWW"; }
uplink_up() { ip -n "$gw_ns" link set "$NK_LAB_GW_UPLINK" up; }

two_dns
replies "$NK_LAB_WWW" || lab_fault "www.lab does not reply before the first row"
echo "situation | verdict | exit | time | bound"
row "all fine" www.lab nothing nothing -- \
  verdict=none exit=0 headline="Everything works" web=ok web.text="port 443 answers" \
  portal=not-applicable portal.text="not checked: no connectivity check is set" \
  mtu=ok mtu.text="packets of 1,500 bytes pass"
row "gateway ignores ping but routes" www.lab gw_ignores_ping gw_answers_ping -- \
  verdict=none exit=0 gateway=degraded gateway.text="routes traffic, ignores ping"
row "gateway gone (no ARP answer)" www.lab gw_gone revive_gateway -- \
  verdict=gateway exit=1 headline="The gateway gives no sign of life"
row "gateway gone just after a fresh ARP exchange" www.lab gw_gone_fresh revive_gateway -- \
  verdict=gateway exit=1 headline="The gateway gives no sign of life"
row "cable out" www.lab cable_out cable_in -- \
  verdict=link exit=1 headline="No connection: cable unplugged or Wi-Fi not connected" \
  gateway.text="not checked: the cable is out"
row "adapter switched off" www.lab adapter_off adapter_on -- \
  verdict=link exit=1 headline="The network adapter is switched off"
row "another adapter's cable out" www.lab other_cable_out other_cable_in -- \
  verdict=none exit=0 headline="Everything works"
row "no lease" www.lab no_lease lease_back -- \
  verdict=address exit=1 headline="No address from DHCP" gateway.text^="not checked"
row "lease expired, address kept" www.lab expire_lease restore_lease -- \
  verdict=dhcp exit=1 \
  headline~="The lease from ${NK_LAB_DHCP_SERVER//./\\.} expired at [0-2][0-9]:[0-5][0-9]; the address may stop working"
row "DNS 1 REFUSED, DNS 2 fine" www.lab dns1_refused two_dns -- \
  verdict=dns1 exit=1 headline="DNS 1 refuses to resolve names (REFUSED)" dns1.rcode=REFUSED
row "the only DNS server REFUSED" www.lab only_refused two_dns -- \
  verdict=dns1 exit=1 headline="DNS 1 refuses to resolve names (REFUSED)"
row "both DNS hung" www.lab dns_hung two_dns -- \
  verdict=dns1 exit=1 headline="DNS 1 does not answer DNS queries"
row "both DNS ports closed" www.lab dns_closed two_dns -- \
  verdict=dns1 exit=1 headline="DNS 1 refuses DNS queries: nothing listens on port 53"
row "both DNS addresses unused" www.lab dns_unused two_dns -- \
  verdict=dns1 exit=1 headline="DNS 1 does not answer DNS queries"
row "name does not exist" nosuch.lab nothing nothing -- \
  verdict=name exit=1 headline="The target's name does not exist: no such name"
row "name exists, its host silent" silent.lab nothing nothing -- \
  verdict=target exit=1 headline="The target does not reply: the problem is beyond your network"
row "target ignores ping, web port answers" web.lab nothing nothing -- \
  verdict=none exit=0 target=degraded target.text="answers on the web port, ignores ping" \
  web=ok web.text="port 443 answers" web.probe=answers
row "one DNS server configured" www.lab one_dns two_dns -- \
  verdict=none exit=0 dns2=not-applicable
row "two default routes, the preferred one leads nowhere" www.lab two_default_routes one_default_route -- \
  verdict=gateway exit=1 route.interface="$NK_LAB_STATIC_IF" \
  headline="Traffic to the target leaves through $NK_LAB_STATIC_IF, whose gateway gives no sign of life"
row "gateway replies in 800 ms" www.lab gw_slow stop_slow_echo -- \
  verdict=none exit=0 gateway=degraded gateway.text~="replies in 8[0-9][0-9] ms"
row "pings not allowed for the user" www.lab forbid_pings allow_pings_again nobody -- \
  verdict=permission exit=2 headline^="This user may not send pings"
row "the provider's uplink down" www.lab uplink_down uplink_up -- \
  verdict=target exit=1 headline="The target does not reply: the problem is beyond your network" \
  web=failed web.text="port 443 does not answer either"
# Without a connectivity check, the name leading to the gateway is the sign.
row "a sign-in page: every name leads to the gateway" www.lab portal_on portal_off -- \
  verdict=portal exit=1 portal=failed \
  headline="A sign-in page (captive portal) intercepts the connection: open a web browser to sign in" \
  portal.text="a sign-in page intercepts: the name www.lab leads to $gateway on the local network"
row "a sign-in page redirects the connectivity check" www.lab portal_with_check portal_off -- \
  verdict=portal exit=1 \
  headline="A sign-in page (captive portal) intercepts the connection: open a web browser to sign in" \
  portal.text="a sign-in page intercepts: the connectivity check at check.lab is redirected (HTTP 302)"
row "the uplink drops packets over 1,412 bytes without a word" www.lab big_packets_dropped big_packets_pass -- \
  verdict=none exit=0 mtu=degraded \
  mtu.text~="packets (over 1,4[01][0-9]|of 1,[45][0-9]{2}) bytes are dropped( \(1,[34][0-9]{2} pass\))? on the way to the target: pages may hang \(MTU\)"
row "the uplink carries 1,412 bytes and says so" www.lab big_packets_reported big_packets_pass -- \
  verdict=none exit=0 headline="Everything works" mtu=ok \
  mtu.text="path MTU 1,412 bytes: bigger packets are reported too big"
# Last: the PC's lease comes from these servers from here on.
row "DHCP server behind a relay, answers ping" www.lab relay_ping end_relay -- \
  verdict=none exit=0 dhcp=ok adapter.dhcp_server="$NK_LAB_WWW"
row "DHCP server behind a relay, ignores ping" www.lab relay_silent end_relay -- \
  verdict=none exit=0 dhcp=degraded dhcp.text="ignores ping; the lease is valid" adapter.dhcp_server="$NK_LAB_WEB"

printf 'summary: %s as expected, %s not; time-out %s ms, bound %s s\n' "$passed" "$failed" "$timeout_ms" "$bound"
[ "$failed" = 0 ]
