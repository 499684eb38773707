#!/bin/sh
# `sudo -E netkestrel --check` with a user's state folder, run as root inside the lab
# (scripts/lab.sh run); `nobody` stands for the user. What root records is the user's from the
# start, the user's own program goes on recording into it afterwards, and a state folder that the
# user linked to a folder of root's is refused, with nothing made there.
set -u
program=${1:?usage: users_state_test.sh PATH_TO_NETKESTREL}
passed=0 failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
bad() { failed=$((failed + 1)); echo "FAILED: $1"; }

[ "$(id -u)" = 0 ] || { echo "skipped: needs root to act for another user"; exit 77; }
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
chmod 755 "$top"
home=$top/home
mkdir -m 700 "$home" "$top/config" "$top/roots" "$top/run"
chmod 755 "$top/config"
chown nobody:nogroup "$home"
# The target is the gateway, so the pass ends at once; the hive is root's and readable.
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\netkestrel\\TfrmMain]\r\n"edTarget_Text"="%s"\r\n"spinTimeOut_Value"="500"\r\n' \
  "$NK_LAB_GATEWAY" > "$top/config/netkestrel-registry.reg"
chmod 644 "$top/config/netkestrel-registry.reg"
# This lab namespace's own setting: the user pings without a capability.
sysctl -qw net.ipv4.ping_group_range="0 2147483647"

# as USER STATE_HOME ARGS...: the program's standard error; its exit code in $code.
as() {
  user=$1 state=$2
  shift 2
  if [ "$user" = root ]; then
    run="env"
    runtime=$top/run
  else
    run="setpriv --reuid=nobody --regid=nogroup --clear-groups env"
    runtime=$home/run
    setpriv --reuid=nobody --regid=nogroup --clear-groups mkdir -p -m 700 "$runtime"
  fi
  err=$($run -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$top/config" XDG_RUNTIME_DIR="$runtime" \
    XDG_STATE_HOME="$state" "$program" "$@" 2>&1 >"$top/out")
  code=$?
}

state=$home/.local/state
as root "$state" --check
case $code in 0|1) ok "root's check ran (exit $code)" ;; *) bad "root's check: exit $code: $err" ;; esac
echo "$err" | grep -q "history" && bad "root's check said: $err" || ok "root's check recorded without a word"
strangers=$(find "$home" ! -user nobody)
[ -z "$strangers" ] && ok "everything root made in the user's folder is the user's" || bad "not the user's: $strangers"
made=$(stat -c '%U %a' "$state/netkestrel" "$state/netkestrel/history.sqlite" | tr '\n' ' ')
[ "$made" = "nobody 700 nobody 600 " ] && ok "store folder and file: $made" || bad "store folder and file: $made"

as nobody "$state" --check
case $code in 0|1) ok "the user's check ran (exit $code)" ;; *) bad "the user's check: exit $code: $err" ;; esac
echo "$err" | grep -q "history" && bad "the user's check said: $err" || ok "the user's check recorded"
as nobody "$state" --history --format json
kinds=$(python3 -c 'import json, sys; print(" ".join(p["kind"] for p in json.load(open(sys.argv[1]))))' "$top/out")
[ "$code" = 0 ] && [ "$kinds" = "check check" ] && ok "the user reads both passes" \
  || bad "the user's --history: exit $code, passes: $kinds, $err"

# The user's state folder is a link to a folder of root's.
ln -s "$top/roots" "$home/linked"
chown -h nobody:nogroup "$home/linked"
as root "$home/linked" --check
echo "$err" | grep -q "$home/linked is a link, and root follows no link into a user's folder" \
  && ok "a linked state folder is refused, saying why" || bad "linked state folder: exit $code: $err"
[ -z "$(ls -A "$top/roots")" ] && ok "nothing made in root's folder" || bad "made in root's folder: $(ls -A "$top/roots")"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
