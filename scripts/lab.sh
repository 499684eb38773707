#!/bin/bash
# The network lab: a "PC" network namespace behind a gateway, with a DHCP/DNS server, an adapter
# with a static address and addresses where nobody answers. Everything lives in 198.18.0.0/15.
#
#   lab.sh run -- CMD [ARGS...]       build a lab, run CMD in the PC namespace, always tear down
#   lab.sh up                         build a lab and leave it running; prints `export VAR=value`
#   lab.sh down LABID                 tear a lab down
#   lab.sh exec LABID -- CMD [ARGS]   run CMD in the PC namespace of a running lab
#   lab.sh ctl LABID stop-dhcp|start-dhcp   stop or start the lab's dnsmasq (DHCP and DNS)
#   lab.sh ctl LABID MOVE             a move of the IPv6 lab (below), or small-mtu|normal-mtu
#
# Needs root; otherwise prints "skipped: <reason>" and exits 77.
# NK_LAB_IPV6=1 adds IPv6 to a lab that `run` or `up` builds (without it the lab is IPv4 only):
# 2001:2:0:1::/64 on the PC's segment, advertised by a dnsmasq in the gateway (SLAAC; the PC's
# router is fe80::1), the gateway forwarding to 2001:2:0:20::/64 where www.lab and web.lab have
# IPv6 addresses too, AAAA records (v6.lab has nothing else) and a third, IPv6, name server.
# Moves: ipv6-only|dual-stack (the PC's IPv4 addresses gone or back), v6-unforwarded|v6-forwarded
# (the gateway drops what it should forward over IPv6 while it goes on advertising),
# dns6-first|dns4-first (the IPv6 name server listed first or last), small-mtu|normal-mtu (a hop
# of MTU 1280 behind the gateway that drops bigger packets of both families without telling).
# NK_LAB_TIMEOUT (seconds, default 540, 0 = none) bounds CMD under `run`, below the test time-out,
# so the lab is torn down by us and not left behind by a killed runner.
#
# Behind the gateway's uplink, an "internet" (198.18.20.0/24): www.lab answers pings and web ports,
# web.lab ignores pings, nobody holds silent.lab. Beside the server on the PC's segment, a host with
# a second working DNS server, one that answers REFUSED, two that never answer and two with
# nothing on port 53 (scripts/lab_hosts.py plays what dnsmasq cannot).
set -u

readonly LAB_BASE=/run/netkestrel-lab
readonly PC_MAC=02:6b:65:73:00:10
readonly DHCP_WAIT=${NK_LAB_DHCP_WAIT:-20}
readonly STOP_WAIT=3
readonly SLAAC_WAIT=${NK_LAB_SLAAC_WAIT:-20}
# IPv6 (RFC 5180's benchmarking prefix, as 198.18.0.0/15 is for IPv4): the PC's segment, the
# internet behind the gateway, the gateway's address as the PC's router.
readonly V6_LAN=2001:2:0:1
readonly V6_WAN=2001:2:0:20
readonly V6_ROUTER=fe80::1
LAB_HOSTS=$(cd "$(dirname "$0")" && pwd)/lab_hosts.py
readonly LAB_HOSTS
# The system's interpreter when there is one: a version manager's shim costs a second a start.
LAB_PYTHON=/usr/bin/python3
[ -x "$LAB_PYTHON" ] || LAB_PYTHON=python3
readonly LAB_PYTHON

die() { echo "lab: $*" >&2; exit 1; }
skip() { echo "skipped: $*"; exit 77; }

usage() {
  sed -n '4,9s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

check_can_run() {
  [ "$(id -u)" = 0 ] || skip "the network lab needs root"
  for tool in ip dnsmasq dhclient unshare timeout hostname python3; do
    command -v "$tool" >/dev/null 2>&1 || skip "the network lab needs '$tool'"
  done
  local probe="nk-probe-$$"
  ip netns add "$probe" 2>/dev/null || skip "network namespaces are not available here"
  ip netns del "$probe"
}

# --- names and state of one lab ---------------------------------------------------------------

set_names() {
  LAB_ID=$1
  case "$LAB_ID" in nk[0-9a-f]*) ;; *) die "not a lab id: $LAB_ID" ;; esac
  LAB_DIR="$LAB_BASE/$LAB_ID"
  NS_PC="$LAB_ID-pc"
  NS_GW="$LAB_ID-gw"
  NS_SRV="$LAB_ID-srv"
  NS_ECHO="$LAB_ID-echo"
  NS_WAN="$LAB_ID-wan"
  NS_WEB="$LAB_ID-web"
  NS_DNS="$LAB_ID-dns"
}

new_lab_id() {
  echo "nk$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')"
}

# A process's start time (clock ticks after boot), which tells it from a later one given its pid.
start_time() { awk '{ sub(/^.*\) /, ""); print $20 }' "/proc/$1/stat" 2>/dev/null; }

# Records a pid we started, with its start time; teardown stops exactly these while the same
# process still holds the pid (pids wrap around, and a dead one may name another program by then),
# plus whatever still runs inside our own fresh namespaces, which only the lab and its commands
# can have started.
record_pid() { echo "$1 $(start_time "$1")" >>"$LAB_DIR/pids"; }

# Waits up to $1 seconds (by the clock, however slowly the command runs) for the command after it
# to succeed.
wait_for() {
  local until=$((SECONDS + $1)); shift
  until "$@"; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.1
  done
}

# Whether the lab was built with IPv6 (NK_LAB_IPV6=1); its folder keeps the answer for `ctl`.
ipv6_lab() { [ -e "$LAB_DIR/ipv6" ]; }

pid_alive() { kill -0 "$1" 2>/dev/null; }
# A zombie has ended: only its parent's wait is missing. Our daemons' parent is init, which here
# reaps them up to two seconds late.
pid_gone() { ! pid_alive "$1" || [ "$(awk '{ sub(/^.*\) /, ""); print $1 }' "/proc/$1/stat" 2>/dev/null)" = Z ]; }

stop_pid() {
  local pid=$1
  pid_alive "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null
  wait_for "$STOP_WAIT" pid_gone "$pid" && return 0
  kill -KILL "$pid" 2>/dev/null
  wait_for "$STOP_WAIT" pid_gone "$pid" && return 0
  echo "lab: pid $pid ($(cat "/proc/$pid/comm" 2>/dev/null), state $(awk '{ sub(/^.*\) /, ""); print $1 }' \
    "/proc/$pid/stat" 2>/dev/null)) still there $((2 * STOP_WAIT))s after SIGTERM and SIGKILL" >&2
  return 1
}

ns_pids() { ip netns pids "$1" 2>/dev/null; }

# --- building ---------------------------------------------------------------------------------

# Makes folder $2 with mode $3 in $1. Labs run side by side, and one that ends removes $1 once it is
# empty: when that happens between our two steps, we make $1 again.
make_folder_in() {
  local attempt
  for attempt in 1 2 3 4 5; do
    mkdir -p "$1" && mkdir -m "$3" "$1/$2" 2>/dev/null && return 0
    [ -e "$1/$2" ] && return 1 # ours alone, never one that another lab holds
  done
  return 1
}

# The PC's resolv.conf: the two IPv4 servers, and in an IPv6 lab the IPv6 one after them, or
# before them with $1 = v6-first. Written in place: `ip netns exec` mounts this very file.
write_resolv_conf() {
  local six=
  ipv6_lab && six="nameserver $V6_LAN::2"
  {
    echo "search lab"
    [ "${1:-}" = v6-first ] && [ -n "$six" ] && echo "$six"
    printf 'nameserver 198.18.1.2\nnameserver 198.18.1.3\n'
    [ "${1:-}" != v6-first ] && [ -n "$six" ] && echo "$six"
    echo "options timeout:1 attempts:1"
  } >"/etc/netns/$NS_PC/resolv.conf"
}

write_resolver_files() {
  make_folder_in /etc/netns "$NS_PC" 755 || return 1
  write_resolv_conf
  printf '127.0.0.1\tlocalhost\n' >"/etc/netns/$NS_PC/hosts"
}

# dhclient's script: configures the address and default route only, touches no file of the machine
# (the stock one rewrites /etc/resolv.conf and may set the host name).
write_dhclient_script() {
  cat >"$LAB_DIR/dhclient-script" <<'EOF'
#!/bin/sh
mask_bits() {
  bits=0
  for octet in $(echo "$1" | tr . ' '); do
    while [ "$octet" -gt 0 ]; do bits=$((bits + (octet & 1))); octet=$((octet >> 1)); done
  done
  echo "$bits"
}
case "$reason" in
  PREINIT)
    ip link set dev "$interface" up ;;
  BOUND|RENEW|REBIND|REBOOT)
    if [ -n "${old_ip_address:-}" ] && [ "$old_ip_address" != "$new_ip_address" ]; then
      ip -4 addr flush dev "$interface"
    fi
    ip -4 addr replace "$new_ip_address/$(mask_bits "$new_subnet_mask")" \
      broadcast "${new_broadcast_address:-+}" dev "$interface"
    for router in ${new_routers:-}; do
      ip -4 route replace default via "$router" dev "$interface"
      break
    done ;;
  EXPIRE|FAIL|RELEASE|STOP)
    ip -4 route flush dev "$interface" 2>/dev/null
    ip -4 addr flush dev "$interface" ;;
esac
exit 0
EOF
  chmod 755 "$LAB_DIR/dhclient-script"
}

write_dns_names() {
  printf '198.18.1.1\tgw.lab\n198.18.1.2\tsrv.lab\n198.18.1.21\tmulti.lab\n198.18.1.22\tmulti.lab\n' \
    >"$LAB_DIR/names.hosts"
  printf '198.18.20.10\twww.lab\n198.18.20.20\tweb.lab\n198.18.20.99\tsilent.lab\n' >>"$LAB_DIR/names.hosts"
  ipv6_lab || return 0
  # AAAA records beside the A records, and v6.lab with an AAAA record only.
  printf '%s\tgw.lab\n%s\tsrv.lab\n' "$V6_LAN::1" "$V6_LAN::2" >>"$LAB_DIR/names.hosts"
  printf '%s\twww.lab\n%s\tweb.lab\n%s\tsilent.lab\n%s\tv6.lab\n' \
    "$V6_WAN::10" "$V6_WAN::20" "$V6_WAN::99" "$V6_WAN::10" >>"$LAB_DIR/names.hosts"
}

build_links() {
  printf 'netns add %s\n' "$NS_PC" "$NS_GW" "$NS_SRV" "$NS_ECHO" | ip -batch - || return 1
  # One `ip` batch a namespace. The gateway makes every link of both segments, lan0 before lan1
  # as the PC lists them.
  # 198.18.1.0/24: a bridge in the gateway joins the PC, the server and a host whose kernel ignores
  # pings. 198.18.2.0/24: the PC's static adapter. The gateway routes, drops 198.18.9.0/24 silently
  # and answers 198.18.8.0/24 "unreachable".
  ip -n "$NS_GW" -batch - <<EOF || return 1
link set lo up
link add br0 type bridge
link add pc-lan0 type veth peer name lan0 netns $NS_PC
link add srv-lan type veth peer name srv0 netns $NS_SRV
link add pc-lan1 type veth peer name lan1 netns $NS_PC
link add echo-lan type veth peer name echo0 netns $NS_ECHO
link set pc-lan0 master br0
link set srv-lan master br0
link set echo-lan master br0
addr add 198.18.1.1/24 dev br0
link set br0 up
link set pc-lan0 up
link set srv-lan up
link set echo-lan up
addr add 198.18.2.1/24 dev pc-lan1
link set pc-lan1 up
route add blackhole 198.18.9.0/24
route add unreachable 198.18.8.0/24
EOF
  ip -n "$NS_PC" -batch - <<EOF || return 1
link set lo up
link set lan0 address $PC_MAC
addr add 198.18.2.10/24 dev lan1
link set lan1 up
EOF
  # The server: DHCP and DNS at 198.18.1.2; nobody holds 198.18.1.3 nor 198.18.1.99.
  ip -n "$NS_SRV" -batch - <<EOF || return 1
link set lo up
addr add 198.18.1.2/24 dev srv0
link set srv0 up
route add default via 198.18.1.1
EOF
  # The host that ignores pings, at 198.18.1.30 and .31: tests answer for it themselves.
  ip -n "$NS_ECHO" -batch - <<EOF || return 1
link set lo up
addr add 198.18.1.30/24 dev echo0
addr add 198.18.1.31/24 dev echo0
link set echo0 up
EOF
  ip netns exec "$NS_ECHO" sysctl -qw net.ipv4.icmp_echo_ignore_all=1 &&
  ip netns exec "$NS_GW" sysctl -qw net.ipv4.ip_forward=1
}

# The internet behind the gateway: its uplink joins a bridge in the www host, which a host that
# ignores pings joins too. Both route back through the gateway.
build_wan() {
  printf 'netns add %s\n' "$NS_WAN" "$NS_WEB" "$NS_DNS" | ip -batch - || return 1
  # In batches: one `ip` a namespace keeps the lab's build fast.
  ip -n "$NS_GW" -batch - <<EOF || return 1
link add uplink type veth peer name wan-gw netns $NS_WAN
link add dns-lan type veth peer name dns0 netns $NS_DNS
link set dns-lan master br0
link set dns-lan up
addr add 198.18.20.1/24 dev uplink
link set uplink up
EOF
  ip -n "$NS_WEB" -batch - <<EOF || return 1
link set lo up
link add web0 type veth peer name wan-web netns $NS_WAN
addr add 198.18.20.20/24 dev web0
link set web0 up
route add default via 198.18.20.1
EOF
  ip -n "$NS_WAN" -batch - <<EOF || return 1
link set lo up
link add wbr0 type bridge
link set wan-gw master wbr0
link set wan-web master wbr0
addr add 198.18.20.10/24 dev wbr0
link set wbr0 up
link set wan-gw up
link set wan-web up
route add default via 198.18.20.1
EOF
  # The DNS host on the PC's segment: a working server at .4, the others played by lab_hosts.py.
  ip -n "$NS_DNS" -batch - <<EOF || return 1
link set lo up
addr add 198.18.1.4/24 dev dns0
addr add 198.18.1.5/24 dev dns0
addr add 198.18.1.6/24 dev dns0
addr add 198.18.1.7/24 dev dns0
addr add 198.18.1.8/24 dev dns0
addr add 198.18.1.9/24 dev dns0
link set dns0 up
route add default via 198.18.1.1
EOF
  ip netns exec "$NS_WEB" sysctl -qw net.ipv4.icmp_echo_ignore_all=1
}

# IPv6 on the lab as built so far: static addresses without duplicate detection (nobody else
# holds them, and a tentative address would keep a daemon from binding it), the gateway forwarding.
# The PC's segment gets its prefix from the gateway's advertisements (start_router_adverts); the
# gateway's bridge holds fe80::1 alone as its link-local address, so that is the PC's router.
build_ipv6() {
  ip netns exec "$NS_GW" sysctl -qw net.ipv6.conf.all.forwarding=1 || return 1
  ip -n "$NS_GW" -batch - <<EOF || return 1
link set br0 addrgenmode none
addr flush dev br0 scope link
addr add $V6_ROUTER/64 dev br0 nodad
addr add $V6_LAN::1/64 dev br0 nodad
addr add $V6_WAN::1/64 dev uplink nodad
EOF
  ip -n "$NS_SRV" -batch - <<EOF || return 1
addr add $V6_LAN::2/64 dev srv0 nodad
route add default via $V6_ROUTER dev srv0
EOF
  ip -n "$NS_WAN" -batch - <<EOF || return 1
addr add $V6_WAN::10/64 dev wbr0 nodad
route add default via $V6_WAN::1
EOF
  ip -n "$NS_WEB" -batch - <<EOF || return 1
addr add $V6_WAN::20/64 dev web0 nodad
route add default via $V6_WAN::1
EOF
  ip netns exec "$NS_WEB" sysctl -qw net.ipv6.icmp.echo_ignore_all=1
}

# Router advertisements on the PC's segment from a dnsmasq of the gateway: its DNS is off
# (--port=0), it offers no DHCPv6 (ra-only), advertises the bridge's prefix for SLAAC every 10 s.
start_router_adverts() {
  rm -f "$LAB_DIR/ra.pid"
  ip netns exec "$NS_GW" dnsmasq --conf-file=/dev/null --user=root --group=root --port=0 \
    --pid-file="$LAB_DIR/ra.pid" --dhcp-leasefile="$LAB_DIR/ra.leases" --interface=br0 \
    --enable-ra --dhcp-range=::,constructor:br0,ra-only,64,1h --ra-param=br0,10,600 \
    --dhcp-option=option6:dns-server,"[$V6_LAN::2]" \
    --log-facility="$LAB_DIR/ra.log" || return 1
  wait_for 5 test -s "$LAB_DIR/ra.pid" || return 1
  record_pid "$(cat "$LAB_DIR/ra.pid")"
}

# The PC's address from the advertised prefix, once duplicate detection has passed it.
lan0_address_v6() {
  ip -n "$NS_PC" -6 -o addr show dev lan0 scope global -tentative 2>/dev/null |
    awk '{ sub(/\/.*/, "", $4); print $4; exit }'
}
pc_has_slaac() {
  [ -n "$(lan0_address_v6)" ] && [ -n "$(ip -n "$NS_PC" -6 route show default dev lan0 proto ra 2>/dev/null)" ]
}

# The second DNS server and the hosts of lab_hosts.py; both are waited for by start_lab_hosts_wait.
start_lab_hosts() {
  local LAB_HOSTS_V6=
  ipv6_lab && LAB_HOSTS_V6=1
  rm -f "$LAB_DIR/dns-other.pid" "$LAB_DIR/hosts.ready"
  ip netns exec "$NS_DNS" dnsmasq --conf-file=/dev/null --user=root --group=root \
    --pid-file="$LAB_DIR/dns-other.pid" --listen-address=198.18.1.4 --bind-interfaces \
    --no-resolv --no-hosts --no-poll --addn-hosts="$LAB_DIR/names.hosts" --address=/#/ \
    --domain=lab --local=/lab/ --log-facility="$LAB_DIR/dns-other.log" || return 1
  # Started in the DNS host, it comes back there after opening sockets in the others: the
  # teardown's sweep of the lab's namespaces finds it even without its pid.
  ip netns exec "$NS_DNS" "$LAB_PYTHON" "$LAB_HOSTS" serve "$LAB_DIR/hosts.ready" \
    "$NS_WAN:tcp:198.18.20.10:80" "$NS_WAN:tcp:198.18.20.10:443" "$NS_WEB:tcp:198.18.20.20:443" \
    "$NS_DNS:refused:198.18.1.5" "$NS_DNS:hung:198.18.1.6" "$NS_DNS:hung:198.18.1.7" \
    ${LAB_HOSTS_V6:+"$NS_WAN:tcp:[$V6_WAN::10]:80" "$NS_WAN:tcp:[$V6_WAN::10]:443" "$NS_WEB:tcp:[$V6_WAN::20]:443"} \
    >"$LAB_DIR/hosts.log" 2>&1 &
  record_pid $!
}

start_lab_hosts_wait() {
  wait_for 5 test -s "$LAB_DIR/dns-other.pid" || return 1
  record_pid "$(cat "$LAB_DIR/dns-other.pid")"
  wait_for 10 test -s "$LAB_DIR/hosts.ready"
}

# --no-ping: dnsmasq would ping an address for 3 s before offering it, against clashes with hosts
# that the lab does not have.
start_dnsmasq() {
  rm -f "$LAB_DIR/dnsmasq.pid"
  ip netns exec "$NS_SRV" dnsmasq --conf-file=/dev/null --user=root --group=root \
    --pid-file="$LAB_DIR/dnsmasq.pid" --dhcp-leasefile="$LAB_DIR/dnsmasq.leases" \
    --interface=srv0 --bind-interfaces --except-interface=lo \
    --no-resolv --no-hosts --no-poll --addn-hosts="$LAB_DIR/names.hosts" --address=/#/ \
    --domain=lab --local=/lab/ \
    --dhcp-range=198.18.1.100,198.18.1.150,255.255.255.0,1h --dhcp-authoritative --no-ping \
    --dhcp-option=option:router,198.18.1.1 \
    --dhcp-option=option:dns-server,198.18.1.2,198.18.1.3 \
    --dhcp-host="$PC_MAC,kestrel-pc" \
    --log-facility="$LAB_DIR/dnsmasq.log" || return 1
  wait_for 5 test -s "$LAB_DIR/dnsmasq.pid" || return 1
  record_pid "$(cat "$LAB_DIR/dnsmasq.pid")"
}

stop_dnsmasq() {
  [ -s "$LAB_DIR/dnsmasq.pid" ] || return 0
  stop_pid "$(cat "$LAB_DIR/dnsmasq.pid")"
  rm -f "$LAB_DIR/dnsmasq.pid"
}

# Runs a command in the PC: its network namespace and a UTS namespace of its own named kestrel-pc.
in_pc() {
  ip netns exec "$NS_PC" unshare --uts -- /bin/sh -c 'hostname kestrel-pc && exec "$@"' pc "$@"
}

lan0_address() {
  ip -n "$NS_PC" -4 -o addr show dev lan0 2>/dev/null | awk '{ sub(/\/.*/, "", $4); print $4; exit }'
}
lan0_has_address() { [ -n "$(lan0_address)" ]; }

# Started as a distribution starts it, left running in the background once it holds a lease.
start_dhclient() {
  in_pc dhclient -4 -v -pf "$LAB_DIR/dhclient.pid" -lf "$LAB_DIR/dhclient.leases" \
    -sf "$LAB_DIR/dhclient-script" lan0 >"$LAB_DIR/dhclient.log" 2>&1 &
  record_pid $!
  wait_for "$DHCP_WAIT" lan0_has_address || return 1
  wait_for 5 test -s "$LAB_DIR/dhclient.pid" || return 1
  record_pid "$(cat "$LAB_DIR/dhclient.pid")"
}

write_env() {
  cat >"$LAB_DIR/env" <<EOF
export NK_LAB_ID=$LAB_ID
export NK_LAB_PC_NS=$NS_PC
export NK_LAB_DHCP_IF=lan0
export NK_LAB_STATIC_IF=lan1
export NK_LAB_GATEWAY=198.18.1.1
export NK_LAB_DNS1=198.18.1.2
export NK_LAB_DNS2=198.18.1.3
export NK_LAB_DHCP_SERVER=198.18.1.2
export NK_LAB_SILENT=198.18.1.99
export NK_LAB_DROPPED=198.18.9.9
export NK_LAB_UNREACHABLE=198.18.8.8
export NK_LAB_ECHO_NS=$NS_ECHO
export NK_LAB_GW_NS=$NS_GW
export NK_LAB_ECHO_HOST=198.18.1.30
export NK_LAB_ECHO_OTHER=198.18.1.31
export NK_LAB_HOSTNAME=kestrel-pc
export NK_LAB_PC_ADDR=$(lan0_address)
export NK_LAB_DHCLIENT_PID=$(cat "$LAB_DIR/dhclient.pid")
export NK_LAB_DHCLIENT_LEASES=$LAB_DIR/dhclient.leases
export NK_LAB_DNSMASQ_LEASES=$LAB_DIR/dnsmasq.leases
export NK_LAB_DIR=$LAB_DIR
export NK_LAB_SRV_NS=$NS_SRV
export NK_LAB_WAN_NS=$NS_WAN
export NK_LAB_WEB_NS=$NS_WEB
export NK_LAB_DNS_NS=$NS_DNS
export NK_LAB_GW_UPLINK=uplink
export NK_LAB_UPLINK=198.18.20.1
export NK_LAB_WWW=198.18.20.10
export NK_LAB_WEB=198.18.20.20
export NK_LAB_WAN_SILENT=198.18.20.99
export NK_LAB_DNS_OTHER=198.18.1.4
export NK_LAB_DNS_REFUSED=198.18.1.5
export NK_LAB_DNS_HUNG="198.18.1.6 198.18.1.7"
export NK_LAB_DNS_CLOSED="198.18.1.8 198.18.1.9"
export NK_LAB_HOSTS=$LAB_HOSTS
export NK_LAB_PYTHON=$LAB_PYTHON
EOF
  ipv6_lab || return 0
  cat >>"$LAB_DIR/env" <<EOF
export NK_LAB_IPV6=1
export NK_LAB_PREFIX_V6=$V6_LAN::/64
export NK_LAB_PC_ADDR_V6=$(lan0_address_v6)
export NK_LAB_GATEWAY_V6=$V6_ROUTER
export NK_LAB_GATEWAY_GLOBAL_V6=$V6_LAN::1
export NK_LAB_DNS_V6=$V6_LAN::2
export NK_LAB_UPLINK_V6=$V6_WAN::1
export NK_LAB_WWW_V6=$V6_WAN::10
export NK_LAB_WEB_V6=$V6_WAN::20
export NK_LAB_WAN_SILENT_V6=$V6_WAN::99
export NK_LAB_V6ONLY_NAME=v6.lab
EOF
}

build_lab() {
  set_names "$(new_lab_id)"
  make_folder_in "$LAB_BASE" "$LAB_ID" 700 || die "cannot create $LAB_DIR"
  : >"$LAB_DIR/pids"
  [ "${NK_LAB_IPV6:-0}" = 1 ] && : >"$LAB_DIR/ipv6"
  write_resolver_files || return 1
  write_dhclient_script && write_dns_names || return 1
  build_links && build_wan || { echo "lab: building the namespaces failed" >&2; return 1; }
  if ipv6_lab; then
    build_ipv6 || { echo "lab: adding IPv6 failed" >&2; return 1; }
    start_router_adverts || { echo "lab: the router advertisements did not start:" >&2; cat "$LAB_DIR/ra.log" >&2; return 1; }
  fi
  start_lab_hosts || { echo "lab: the DNS host did not start:" >&2; cat "$LAB_DIR/dns-other.log" >&2; return 1; }
  start_dnsmasq || { echo "lab: dnsmasq did not start:" >&2; cat "$LAB_DIR/dnsmasq.log" >&2; return 1; }
  start_dhclient || { echo "lab: no DHCP lease within ${DHCP_WAIT}s" >&2; cat "$LAB_DIR/dhclient.log" >&2; return 1; }
  if ipv6_lab && ! wait_for "$SLAAC_WAIT" pc_has_slaac; then
    echo "lab: no usable SLAAC address and router on lan0 within ${SLAAC_WAIT}s:" >&2
    ip -n "$NS_PC" -6 addr show dev lan0 >&2; cat "$LAB_DIR/ra.log" >&2; return 1
  fi
  start_lab_hosts_wait || { echo "lab: the lab's hosts did not start:" >&2; cat "$LAB_DIR/hosts.log" >&2; return 1; }
  write_env
}

# --- tearing down -----------------------------------------------------------------------------

teardown() {
  [ -n "${LAB_DIR:-}" ] || return 0
  local pid ns
  local started
  if [ -f "$LAB_DIR/pids" ]; then
    while read -r pid started; do
      [ -n "$pid" ] && [ -n "$started" ] && [ "$(start_time "$pid")" = "$started" ] && stop_pid "$pid"
    done <"$LAB_DIR/pids"
  fi
  local all=("$NS_PC" "$NS_GW" "$NS_SRV" "$NS_ECHO" "$NS_WAN" "$NS_WEB" "$NS_DNS")
  for ns in "${all[@]}"; do
    for pid in $(ns_pids "$ns"); do stop_pid "$pid"; done
  done
  # One `ip` for all; -force goes on past a namespace that a failed build never made.
  printf 'netns del %s\n' "${all[@]}" | ip -force -batch - 2>/dev/null
  # The shared parents only when no other lab is using them (rmdir leaves a folder that holds any).
  rm -rf "/etc/netns/$NS_PC"
  rmdir /etc/netns 2>/dev/null
  rm -rf "$LAB_DIR"
  rmdir "$LAB_BASE" 2>/dev/null
  return 0
}

# --- commands ---------------------------------------------------------------------------------

cmd_run() {
  [ "${1:-}" = "--" ] && shift
  [ $# -gt 0 ] || usage
  check_can_run
  trap 'teardown' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP
  build_lab || exit 1
  local limit=${NK_LAB_TIMEOUT:-540} rc
  # shellcheck disable=SC1091
  . "$LAB_DIR/env"
  if [ "$limit" -gt 0 ]; then
    in_pc timeout -k 5 "$limit" "$@"
  else
    in_pc "$@"
  fi
  rc=$?
  [ "$limit" -gt 0 ] && [ "$rc" = 124 ] && echo "lab: the command ran longer than ${limit}s" >&2
  exit "$rc"
}

cmd_up() {
  check_can_run
  trap 'teardown' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP
  build_lab || exit 1
  trap - EXIT INT TERM HUP
  cat "$LAB_DIR/env"
}

open_lab() {
  [ "$(id -u)" = 0 ] || skip "the network lab needs root"
  set_names "${1:-}"
  [ -d "$LAB_DIR" ] || die "no running lab $LAB_ID"
}

cmd_down() {
  open_lab "${1:-}"
  teardown
}

cmd_exec() {
  open_lab "${1:-}"; shift
  [ "${1:-}" = "--" ] && shift
  [ $# -gt 0 ] || usage
  # shellcheck disable=SC1091
  . "$LAB_DIR/env"
  in_pc "$@"
}

need_ipv6_lab() { ipv6_lab || die "$LAB_ID is no IPv6 lab (build it with NK_LAB_IPV6=1)"; }
need_nft() { command -v nft >/dev/null 2>&1 || die "this move needs 'nft' (scripts/install-deps.sh)"; }

# The PC without IPv4: its dhclient stopped (SIGTERM: no release) and its IPv4 addresses and
# routes gone. dual-stack gives them back.
move_ipv6_only() {
  local pid
  pid=$(cat "$LAB_DIR/dhclient.pid" 2>/dev/null)
  # The pid file may be older than the process holding that pid now: only the PC's dhclient.
  if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = dhclient ] &&
    [ "$(ip netns identify "$pid" 2>/dev/null)" = "$NS_PC" ]; then
    stop_pid "$pid"
  fi
  ip -n "$NS_PC" -4 route flush table main &&
    ip -n "$NS_PC" -4 addr flush dev lan0 && ip -n "$NS_PC" -4 addr flush dev lan1
}

move_dual_stack() {
  ip -n "$NS_PC" -4 addr replace 198.18.2.10/24 dev lan1 || return 1
  lan0_has_address || start_dhclient
}

# The gateway drops every IPv6 packet it should forward; its advertisements go on unchanged.
# (Switching forwarding off instead would make its neighbour advertisements say "no router",
# and the PC would drop it as a router at once.)
move_v6_forwarding() {
  need_nft
  if [ "$1" = off ]; then
    ip netns exec "$NS_GW" nft -f - <<EOF
table ip6 nklab_forward {
  chain forward { type filter hook forward priority 0; policy drop; }
}
EOF
  else
    ip netns exec "$NS_GW" nft delete table ip6 nklab_forward 2>/dev/null
    return 0
  fi
}

# A hop of MTU 1280 between the gateway and the internet: the gateway's uplink and its peer in
# the internet's bridge, which itself keeps 1500 so www.lab sends what the hop cannot carry. The
# gateway's "packet too big" and "fragmentation needed" are dropped as it sends them: bigger
# packets vanish in both directions, for both families, and nobody says why.
move_small_mtu() {
  need_nft
  local mtu=1500
  [ "$1" = on ] && mtu=1280
  ip -n "$NS_GW" link set uplink mtu "$mtu" && ip -n "$NS_WAN" link set wan-gw mtu "$mtu" &&
    ip -n "$NS_WAN" link set wbr0 mtu 1500 || return 1
  if [ "$1" = on ]; then
    ip netns exec "$NS_GW" nft -f - <<EOF
table inet nklab_mtu {
  chain out {
    type filter hook output priority 0; policy accept;
    icmpv6 type packet-too-big drop
    icmp type destination-unreachable icmp code frag-needed drop
  }
}
EOF
  else
    ip netns exec "$NS_GW" nft delete table inet nklab_mtu 2>/dev/null
    return 0
  fi
}

cmd_ctl() {
  open_lab "${1:-}"
  case "${2:-}" in
    stop-dhcp) stop_dnsmasq ;;
    start-dhcp) stop_dnsmasq && start_dnsmasq ;;
    ipv6-only) need_ipv6_lab && move_ipv6_only ;;
    dual-stack) need_ipv6_lab && move_dual_stack ;;
    v6-unforwarded) need_ipv6_lab && move_v6_forwarding off ;;
    v6-forwarded) need_ipv6_lab && move_v6_forwarding on ;;
    dns6-first) need_ipv6_lab && write_resolv_conf v6-first ;;
    dns4-first) need_ipv6_lab && write_resolv_conf ;;
    small-mtu) move_small_mtu on ;;
    normal-mtu) move_small_mtu off ;;
    *) usage ;;
  esac
}

main() {
  local cmd=${1:-}
  [ $# -gt 0 ] && shift
  case "$cmd" in
    run) cmd_run "$@" ;;
    up) cmd_up ;;
    down) cmd_down "$@" ;;
    exec) cmd_exec "$@" ;;
    ctl) cmd_ctl "$@" ;;
    *) usage ;;
  esac
}

main "$@"
