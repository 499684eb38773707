#!/bin/bash
# The system timer's check as Prometheus sees it, inside the lab (scripts/lab.sh run): the
# service's own ExecStart (the textfile in a folder of the test's), run as an unprivileged user
# with ping sockets allowed as Debian's systemd allows them; Debian's node_exporter serving that
# folder on the lab namespace's loopback; its page scraped from inside the namespace. A lab whose
# DNS 2 never answers must say so; a healthy one must blame nothing. The output passes promtool,
# and the Prometheus server answers the alert's query when it starts in time.
# Needs the unpacked daemons of scripts/install-deps.sh ($NK_MONITORING_TOOLS).
set -u
build=${1:?usage: lab_metrics.sh BUILD_DIR}
tools=${NK_MONITORING_TOOLS:-/var/cache/netkestrel-tests/monitoring}
exporter=$tools/usr/bin/prometheus-node-exporter
[ -x "$exporter" ] || { echo "skipped: no node_exporter in $tools (scripts/install-deps.sh)"; exit 77; }
unit=$build/systemd/system/netkestrel-check.service
[ -f "$unit" ] || { echo "FAILED: no $unit"; exit 1; }
nobody=$(id -u nobody) && nogroup=$(id -g nobody) || { echo "skipped: no user nobody"; exit 77; }
passed=0 failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
bad() { failed=$((failed + 1)); echo "FAILED: $1"; }

work=$(mktemp -d /run/nk-metrics-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  [ -n "${saved_resolver:-}" ] && printf '%s\n' "$saved_resolver" >"$resolver"
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
mkdir -p "$work/textfiles" "$work/config"
chown "$nobody:$nogroup" "$work/textfiles"
# The dynamic user's config folder is read-only to it, as /etc/netkestrel is: a target of www.lab.
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\netkestrel\\TfrmMain]\r\n"edTarget_Text"="www.lab"\r\n' \
  >"$work/config/netkestrel-registry.reg"
# This namespace's own setting, as Debian's systemd sets it for every group.
sysctl -q -w net.ipv4.ping_group_range="0 2147483647"
# The lease is readable by every user, as in /var/lib/dhcp; the lab keeps it in a root-only folder.
chmod 711 "$NK_LAB_DIR"

# The unit's command, this build's program and the test's textfile in place of the installed ones.
command=$(sed -n 's/^ExecStart=//p' "$unit")
[[ "$command" == */netkestrel\ --check\ --textfile\ /var/lib/prometheus/node-exporter/netkestrel.prom* ]] \
  && ok "the unit's command: $command" || bad "the unit's command: $command"
read -r -a argv <<<"$command"
argv[0]=$build/netkestrel
for i in "${!argv[@]}"; do
  [ "${argv[$i]}" = /var/lib/prometheus/node-exporter/netkestrel.prom ] && argv[$i]=$work/textfiles/netkestrel.prom
done

# run_check CONFIG: the service's command as `nobody`; sets $code and $err.
run_check() {
  err=$(env -i PATH=/usr/bin:/bin XDG_CONFIG_HOME="$1" timeout 120 \
    setpriv --reuid="$nobody" --regid="$nogroup" --clear-groups -- "${argv[@]}" 2>&1 >"$work/stdout")
  code=$?
}

port=9100
"$exporter" --collector.disable-defaults --collector.textfile \
  --collector.textfile.directory="$work/textfiles" --web.listen-address="127.0.0.1:$port" \
  >"$work/exporter.log" 2>&1 &
pids+=($!)
scrape() {
  python3 - "$port" <<'PY'
import sys, urllib.request
print(urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/metrics", timeout=5).read().decode())
PY
}
for _ in $(seq 50); do scrape >/dev/null 2>&1 && break; sleep 0.2; done
scrape >/dev/null 2>&1 && ok "node_exporter serves on the lab's loopback" \
  || { bad "node_exporter did not start: $(tail -3 "$work/exporter.log")"; echo "$passed passed, $failed failed"; exit 1; }

# value SERIES: the scraped value of one series, as written.
value() { awk -v series="$1" '$1 == series { print $2; exit }' "$work/scrape"; }

# check_lab NAME BLAMED GATEWAY_RTT: the check, the scrape and what it must say.
check_lab() {
  local name=$1 blamed=$2
  run_check "$work/config"
  [ "$code" = "$3" ] && [ -z "$err" ] && [ ! -s "$work/stdout" ] \
    && ok "$name: exit $code, nothing printed" || bad "$name: exit $code, stderr: $err, stdout: $(head -c 200 "$work/stdout")"
  scrape >"$work/scrape"
  grep '^netkestrel_\(verdict\|row_\|check_success\)' "$work/scrape" | sed "s/^/  $name: /"
  [ "$(value netkestrel_check_success)" = 1 ] && ok "$name: the check ran" || bad "$name: check_success $(value netkestrel_check_success)"
  local layer wrong=""
  for layer in loopback link address gateway dns1 dns2 dhcp name target web portal mtu; do
    local want=0
    [ "$layer" = "$blamed" ] && want=1
    [ "$(value "netkestrel_verdict{layer=\"$layer\"}")" = "$want" ] || wrong="$wrong $layer"
  done
  [ -z "$wrong" ] && ok "$name: the verdict blames ${blamed:-nothing}" || bad "$name: verdict wrong on$wrong"
  [ "$(value 'netkestrel_row_replies{row="gateway"}')" = 3 ] && [ "$(value 'netkestrel_row_sent{row="gateway"}')" = 3 ] \
    && [ -n "$(value 'netkestrel_row_rtt_seconds{row="gateway"}')" ] && ok "$name: the gateway's row replied 3 of 3" \
    || bad "$name: gateway row"
  # node_exporter itself says whether it could read the file.
  [ "$(value node_textfile_scrape_error)" = 0 ] && ok "$name: node_exporter read the file" \
    || bad "$name: node_textfile_scrape_error $(value node_textfile_scrape_error)"
  cp "$work/textfiles/netkestrel.prom" "$work/$name.prom"
}

check_lab dns2-dead dns2 1
[ "$(value 'netkestrel_row_replies{row="dns2"}')" = 0 ] && [ "$(value 'netkestrel_row_loss_ratio{row="dns2"}')" = 1 ] \
  && [ -z "$(value 'netkestrel_row_rtt_seconds{row="dns2"}')" ] \
  && [ "$(value 'netkestrel_layer_state{layer="dns2",state="failed"}')" = 1 ] \
  && ok "dns2-dead: its row lost every ping, its layer failed" || bad "dns2-dead: the DNS 2 row and layer"

# A healthy lab: the second resolver line points at the lab's other working DNS server.
resolver=/etc/netns/$NK_LAB_PC_NS/resolv.conf
if [ -f "$resolver" ] && [ "$(stat -c %d:%i "$resolver")" = "$(stat -c %d:%i /etc/resolv.conf)" ]; then
  saved_resolver=$(cat "$resolver")
  printf 'nameserver %s\nnameserver %s\noptions timeout:1 attempts:1\n' "$NK_LAB_DNS1" "$NK_LAB_DNS_OTHER" >"$resolver"
  check_lab healthy "" 0
  [ "$(value 'netkestrel_row_replies{row="dns2"}')" = 3 ] && [ "$(value 'netkestrel_row_loss_ratio{row="dns2"}')" = 0 ] \
    && ok "healthy: DNS 2 replied" || bad "healthy: the DNS 2 row"
  printf '%s\n' "$saved_resolver" >"$resolver"
  saved_resolver=
else
  bad "not inside the lab's PC namespace: its resolver file is not mounted"
fi

# No preferences at all and no folder to keep them in: the defaults, and still nothing said.
run_check "$work/none"
case "$code" in 0 | 1) [ -z "$err" ] && ok "without a config folder: exit $code, nothing on standard error" \
  || bad "without a config folder: $err" ;; *) bad "without a config folder: exit $code, $err" ;; esac
[ ! -e "$work/none" ] && ok "and it created none" || bad "it created $work/none"

# A folder it may not write: exit 2, the reason, the old file untouched.
chown root:root "$work/textfiles"
before=$(cat "$work/textfiles/netkestrel.prom")
run_check "$work/config"
[ "$code" = 2 ] && echo "$err" | grep -q "cannot write the metrics to $work/textfiles/netkestrel.prom: Permission denied" \
  && [ "$(cat "$work/textfiles/netkestrel.prom")" = "$before" ] && [ "$(ls -A "$work/textfiles")" = netkestrel.prom ] \
  && ok "an unwritable folder: exit 2, said, old file kept" || bad "an unwritable folder: exit $code, $err"

promtool=$tools/usr/bin/promtool
if [ -x "$promtool" ]; then
  for name in dns2-dead healthy; do
    lint=$("$promtool" check metrics <"$work/$name.prom" 2>&1) && ok "promtool: $name metrics are clean" \
      || bad "promtool on $name: $lint"
  done
else
  echo "no promtool in $tools: the format is checked by node_exporter only"
fi

# The Prometheus server scraping the exporter, answering the DNS alert's expression; only when
# it starts within 20 s, which is no part of what is tested here.
prometheus=$tools/usr/bin/prometheus
if [ -x "$prometheus" ]; then
  cp "$work/dns2-dead.prom" "$work/textfiles/netkestrel.prom"
  cat >"$work/prometheus.yml" <<YML
global:
  scrape_interval: 1s
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ['127.0.0.1:$port']
YML
  "$prometheus" --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
    --web.listen-address=127.0.0.1:9090 >"$work/prometheus.log" 2>&1 &
  pids+=($!)
  answer=
  for _ in $(seq 40); do
    answer=$(python3 - <<'PY' 2>/dev/null
import json, urllib.parse, urllib.request
q = urllib.parse.quote('netkestrel_verdict{layer="dns2"} == 1')
r = json.load(urllib.request.urlopen("http://127.0.0.1:9090/api/v1/query?query=" + q, timeout=2))
print(" ".join(s["metric"].get("layer", "") + "=" + s["value"][1] for s in r["data"]["result"]))
PY
)
    [ -n "$answer" ] && break
    sleep 0.5
  done
  if [ -n "$answer" ]; then
    [ "$answer" = "dns2=1" ] && ok "Prometheus: netkestrel_verdict{layer=\"dns2\"} == 1 gives $answer" \
      || bad "Prometheus answered $answer"
  else
    echo "the Prometheus server gave no answer within 20 s: $(tail -2 "$work/prometheus.log")"
  fi
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
