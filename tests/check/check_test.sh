#!/bin/sh
# The headless check of the real program: run as root inside the lab (scripts/lab.sh run), with a
# hive of its own whose target nobody answers; then the adapter named on the command line, and a
# gateway that ignores ping while all else works. Also: without a display and without --check the
# program says how to run it.
set -u
program=${1:?usage: check_test.sh PATH_TO_NETKESTREL}
passed=0 failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
bad() { failed=$((failed + 1)); echo "FAILED: $1"; }

config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$config" "$program" 2>&1)
code=$?
[ "$code" = 2 ] && echo "$out" | grep -q -- "--check" && ok "no display: exit 2 with advice" \
  || bad "no display gave exit $code: $out"

printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\netkestrel\\TfrmMain]\r\n"edTarget_Text"="%s"\r\n"spinTimeOut_Value"="500"\r\n' \
  "$NK_LAB_DROPPED" > "$config/netkestrel-registry.reg"
cp "$config/netkestrel-registry.reg" "$config/before.reg"
# check ARGS...: the check with the test's folders; $out, $err and $code hold what it did.
check() {
  out=$(env -u DISPLAY XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$config" XDG_STATE_HOME="$config/state" \
    "$program" --check "$@" 2>"$config/stderr")
  code=$?
  err=$(cat "$config/stderr")
}
# The diagnosis: what comes before the configuration.
diagnosis() { echo "$out" | sed '/^Configuration$/,$d'; }

check
echo "$out"
[ "$code" = 1 ] && ok "a layer failed: exit 1" || bad "exit $code, expected 1"
[ -z "$err" ] && ok "nothing on standard error" || bad "standard error: $err"
echo "$out" | head -n 1 | grep -q "^✖ ." && ok "the verdict comes first, marked failed" \
  || bad "first line: $(echo "$out" | head -n 1)"
diagnosis | grep -Eq "^  ✖  Target +$NK_LAB_DROPPED +no reply" && ok "the target's layer failed" \
  || bad "no failed target layer"
diagnosis | grep -Eq "^  ✔  Gateway +$NK_LAB_GATEWAY +[a-z]" && ok "the gateway's layer works" \
  || bad "no working gateway layer"
[ "$(diagnosis | grep -Ec '^  [✔▲✖–]  [A-Z]')" = 12 ] && ok "one line per layer" || bad "layer lines"
diagnosis | grep -Eqw "dns1|dns2|loopback|degraded|not-applicable" && bad "the report's JSON words in the text" \
  || ok "the text has the window's words"
echo "$out" | grep -q "Host Name *$NK_LAB_HOSTNAME" && ok "configuration printed" || bad "no host name line"
echo "$out" | grep -Eq "Gateway +$NK_LAB_GATEWAY +replied +replied +replied" && ok "gateway replied" \
  || bad "gateway row"
echo "$out" | grep -Eq "Target URL +$NK_LAB_DROPPED +FAILED +FAILED +FAILED" && ok "target failed" \
  || bad "target row"
echo "$out" | grep -q "Cannot Ping Host" && ok "cell hints printed" || bad "no hints"
cmp -s "$config/netkestrel-registry.reg" "$config/before.reg" && ok "nothing saved" || bad "the check saved"

# The check's pass is in the history (kind check, the dropped target failed); --no-history adds none.
passes() {
  XDG_STATE_HOME="$config/state" "$program" --history --format json | python3 -c '
import json, sys
for p in json.load(sys.stdin):
    failed = [c["target"] for c in p["cells"] if c["state"] == "failed" and c["row"] == 8]
    print(p["kind"], p["verdict"] is not None, len(p["cells"]), " ".join(failed))'
}
recorded=$(passes)
[ "$recorded" = "check True 24 $NK_LAB_DROPPED $NK_LAB_DROPPED $NK_LAB_DROPPED" ] \
  && ok "the check recorded its pass" || bad "recorded: $recorded"
# Each reply's time as the worker measured it; none for the requests nobody answered.
times=$(XDG_STATE_HOME="$config/state" "$program" --history --format json | python3 -c '
import json, sys
cells = json.load(sys.stdin)[-1]["cells"]
def shape(row):
    return " ".join("ms" if isinstance(c["rtt_ms"], (int, float)) and c["rtt_ms"] >= 0 else str(c["rtt_ms"])
                    for c in cells if c["row"] == row)
print(shape(4) + " / " + shape(8))')
[ "$times" = "ms ms ms / None None None" ] && ok "reply times recorded" || bad "reply times: $times"
env -u DISPLAY XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$config" XDG_STATE_HOME="$config/state" \
  "$program" --check --no-history >/dev/null 2>&1
[ "$(passes)" = "$recorded" ] && ok "--no-history recorded nothing" || bad "--no-history recorded: $(passes)"

# The adapter named on the command line is the one judged: by interface name, and unknown names
# refused before any ping, naming the adapters there are.
static_ip=$(ip -4 -o addr show dev "$NK_LAB_STATIC_IF" | awk '{ sub(/\/.*/, "", $4); print $4 }')
check --no-history --adapter "$NK_LAB_STATIC_IF"
echo "$out" | grep -Eq "^  Adapter \(chosen\) +$NK_LAB_STATIC_IF\$" \
  && echo "$out" | grep -Eq "^  Local IP Address +$static_ip\$" && diagnosis | grep -Eq "^  ✔  Address +$static_ip +" \
  && ok "--adapter $NK_LAB_STATIC_IF judges it ($static_ip)" || bad "--adapter $NK_LAB_STATIC_IF: $out"
for name in nosuch "$NK_LAB_DHCP_IF "; do
  check --no-history --adapter "$name"
  [ "$code" = 2 ] && [ -z "$out" ] && [ "$(echo "$err" | wc -l)" = 1 ] \
    && echo "$err" | grep -Fq "no adapter named \"$name\"" && echo "$err" | grep -q "$NK_LAB_DHCP_IF" \
    && ok "--adapter \"$name\": exit 2, $err" || bad "--adapter \"$name\": exit $code, out: $out, err: $err"
done

# A gateway that answers on the local network but ignores ping: its row is red, yet nothing
# failed, so the exit code is 0. Only the lab's own resolver file and routes change here; srv.lab
# stays a name of the resolver's own domain, as a server of the local network is.
resolver=/etc/netns/$NK_LAB_PC_NS/resolv.conf
if [ -f "$resolver" ] && [ "$(stat -c %d:%i "$resolver")" = "$(stat -c %d:%i /etc/resolv.conf)" ]; then
  saved_resolver=$(cat "$resolver")
  printf 'search lab\nnameserver %s\noptions timeout:1 attempts:1\n' "$NK_LAB_DNS1" >"$resolver"
  ip route replace default via "$NK_LAB_ECHO_HOST" dev "$NK_LAB_DHCP_IF"
  sed -i "s/$NK_LAB_DROPPED/srv.lab/" "$config/netkestrel-registry.reg"
  check --no-history
  echo "$out" | sed -n 1,12p
  [ "$code" = 0 ] && [ -z "$err" ] && ok "a gateway that ignores ping: exit 0, nothing on standard error" \
    || bad "a gateway that ignores ping: exit $code, $err"
  echo "$out" | head -n 1 | grep -q "^▲ ." && diagnosis | grep -Eq "^  ▲  Gateway +$NK_LAB_ECHO_HOST +" \
    && echo "$out" | grep -Eq "Gateway +$NK_LAB_ECHO_HOST +FAILED +FAILED +FAILED" \
    && ok "its layer and the verdict are remarks, its row failed" || bad "a gateway that ignores ping: $out"
  ip route replace default via "$NK_LAB_GATEWAY" dev "$NK_LAB_DHCP_IF"
  printf '%s\n' "$saved_resolver" >"$resolver"
else
  bad "not inside the lab's PC namespace: its resolver file is not mounted"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
