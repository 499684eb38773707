#!/bin/sh
# The headless check of the real program: run as root inside the lab (scripts/lab.sh run), with a
# hive of its own whose target nobody answers. Also: without a display and without --check the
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
out=$(env -u DISPLAY XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$config" XDG_STATE_HOME="$config/state" \
  "$program" --check 2>&1)
code=$?
echo "$out"
[ "$code" = 1 ] && ok "rows reported: exit 1" || bad "exit $code, expected 1"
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

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
