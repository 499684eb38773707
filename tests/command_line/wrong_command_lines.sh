#!/bin/bash
# Wrong command lines against the real program, as root inside the lab (scripts/lab.sh run), so
# that a check gone wrong could only ever reach the lab. Each must end with exit 2, print nothing
# on standard output and two lines on standard error (the fault, naming the option, and the hint),
# leave the user's folders empty and make no socket at all: no display, no bus, no ping, no name.
# A socket tracer proves the last; a real --check under the same tracer shows that it sees them,
# and the start time it prints, given back to --since, finds its pass to the millisecond.
set -u
program=${1:?usage: wrong_command_lines.sh PATH_TO_NETKESTREL}
command -v strace >/dev/null || { echo "skipped: needs strace to watch for sockets"; exit 77; }
passed=0 failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
bad() { failed=$((failed + 1)); echo "FAILED: $1"; }

work=$(mktemp -d)
capdir=
trap 'rm -rf "$work" ${capdir:+"$capdir"}' EXIT
hint='Try "netkestrel --help" for the options.'

# run_traced NAME ARGS...: the program in a clean environment with private folders, its sockets
# traced; leaves $work/NAME/{out,err,trace,code} and the folders home, config, state, runtime.
run_traced() {
  local dir=$work/$1; shift
  mkdir -p "$dir/home" "$dir/config" "$dir/state" "$dir/runtime"
  chmod 700 "$dir/runtime"
  # LeakSanitizer cannot work under a tracer: an AddressSanitizer build would end with its error.
  env -i PATH=/usr/bin:/bin HOME="$dir/home" QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$dir/config" \
    XDG_STATE_HOME="$dir/state" XDG_RUNTIME_DIR="$dir/runtime" ASAN_OPTIONS=detect_leaks=0 \
    timeout 60 strace -f -qq -e trace=socket,connect -o "$dir/trace" "$program" "$@" \
    >"$dir/out" 2>"$dir/err"
  echo $? >"$dir/code"
}

n=0
# refused WORD ARGS...: the command line is refused, its one line names WORD, and nothing happened.
refused() {
  local word=$1; shift
  n=$((n + 1))
  local name="case$n" dir=$work/case$n what="netkestrel $*"
  run_traced "$name" "$@"
  local code lines first second
  code=$(cat "$dir/code")
  lines=$(wc -l <"$dir/err")
  first=$(sed -n 1p "$dir/err")
  second=$(sed -n 2p "$dir/err")
  [ "$code" = 2 ] || { bad "$what: exit $code, expected 2 ($(head -c 300 "$dir/err"))"; return; }
  [ ! -s "$dir/out" ] || { bad "$what: printed $(head -c 200 "$dir/out")"; return; }
  [ "$lines" = 2 ] && [ "$second" = "$hint" ] && [[ "$first" == "netkestrel: "*"$word"* ]] \
    || { bad "$what: said $(cat "$dir/err")"; return; }
  [ ! -s "$dir/trace" ] || { bad "$what: made sockets: $(head -c 300 "$dir/trace")"; return; }
  [ -z "$(find "$dir/home" "$dir/config" "$dir/state" "$dir/runtime" -mindepth 1)" ] \
    || { bad "$what: wrote $(find "$dir" -mindepth 2 | head -5)"; return; }
  ok "$what: exit 2, \"$first\", no socket, nothing written"
}

refused '"--bogus"' --bogus
refused '"--bogus"' --check --bogus
refused '"--bogus"' --history --bogus
refused '"--bogus"' --bogus --help
refused '"stray"' --check stray
refused '"-platformx"' -platformx offscreen
refused '"--since=24h"' --history --since=24h
refused '--check is given twice' --check --check
refused '--check and --history' --check --history
refused '--check and --screenshot' --check --screenshot "$work/shots"
refused '--minimised and --check do not go together' --minimized --check
refused '--json goes only with --check' --json
refused '--no-history goes only with --check' --no-history
refused '--since goes only with' --check --since 1h
refused '--format takes prometheus, not "json"' --check --format json
refused '--adapter goes only with --check' --adapter lo
refused '--textfile goes only with --check' --textfile "$work/m.prom"
refused '--textfile and --json do not go together' --check --json --textfile "$work/m.prom"
refused '--format takes csv or json, not "prometheus"' --history --format prometheus
refused "--adapter takes an adapter's name; none given" --check --adapter
refused "--adapter takes an adapter's name, not \"\"" --check --adapter ''
refused '--since takes' --history --since
refused '--since takes' --outages --since --format json
refused '--format takes csv or json; none given' --history --format
refused '--format takes csv or json, not "xml"' --outages --format xml
refused '--screenshot takes a folder; none given' --screenshot
refused '-session takes a value' -session
refused 'not "2026-02-30"' --history --since 2026-02-30
refused 'not "2026-11-31"' --outages --since 2026-11-31
refused 'not "2026-12-17T08:00+24:00"' --history --since 2026-12-17T08:00+24:00
refused 'not "2026-12-17T08:00-99:99"' --history --since 2026-12-17T08:00-99:99
refused 'not "yesterday"' --history --since yesterday

# A copy with the capability, started by nobody, checks the arguments as given before it drops
# Qt's (its start used to drop an unknown option silently and open the window).
nobody=$(id -u nobody 2>/dev/null)
if [ -n "$nobody" ] && command -v setcap >/dev/null && command -v setpriv >/dev/null \
  && capdir=$(mktemp -d /run/nk-cli-XXXXXX) && chmod 755 "$capdir" \
  && install -m 755 "$program" "$capdir/netkestrel" && setcap cap_net_raw+ep "$capdir/netkestrel" 2>/dev/null; then
  home=$work/nobody && mkdir -m 700 "$home" && chown "$nobody" "$home"
  # A capability copy cannot be traced, not even by its own LeakSanitizer in a sanitizer build.
  env -i PATH=/usr/bin:/bin HOME="$home" QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$home" XDG_STATE_HOME="$home" \
    XDG_RUNTIME_DIR="$home" ASAN_OPTIONS=detect_leaks=0 timeout 60 setpriv --reuid="$nobody" --regid="$(id -g nobody)" --clear-groups -- \
    "$capdir/netkestrel" --bogus >"$work/cap.out" 2>"$work/cap.err"
  code=$?
  [ "$code" = 2 ] && [ "$(sed -n 1p "$work/cap.err")" = 'netkestrel: unknown option "--bogus"' ] \
    && [ ! -s "$work/cap.out" ] && [ -z "$(find "$home" -mindepth 1)" ] \
    && ok "the capability copy as nobody: --bogus gives exit 2 and writes nothing" \
    || bad "the capability copy as nobody: --bogus gave exit $code: $(head -c 300 "$work/cap.err")"
else
  echo "not run: a capability copy (needs nobody, setcap, setpriv and file capabilities in /run)"
fi

# The tracer sees what a real start does: a check in the lab opens sockets.
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\netkestrel\\TfrmMain]\r\n"edTarget_Text"="%s"\r\n"spinTimeOut_Value"="500"\r\n' \
  "${NK_LAB_DROPPED:-198.18.0.1}" >"$work/registry.reg"
mkdir -p "$work/control/config" && cp "$work/registry.reg" "$work/control/config/netkestrel-registry.reg"
run_traced control --check
grep -q 'socket(' "$work/control/trace" && ok "the tracer sees a right command line's sockets (exit $(cat "$work/control/code"))" \
  || bad "a --check under the tracer showed no socket: $(head -c 300 "$work/control/err")"

# The times the program prints are --since values it takes, to the millisecond: from the pass's
# own start it is listed, from a millisecond later not.
history() { XDG_STATE_HOME="$work/control/state" "$program" --history "$@"; }
start=$(history --format json | python3 -c 'import json, sys; print(json.load(sys.stdin)[0]["start"])')
later=$(python3 -c 'import datetime, sys
t = datetime.datetime.strptime(sys.argv[1], "%Y-%m-%dT%H:%M:%S.%fZ") + datetime.timedelta(milliseconds=1)
print(t.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (t.microsecond // 1000))' "$start")
from_start=$(history --since "$start" | cut -d, -f1 | sort -u | grep -c Z)
from_later=$(history --since "$later" | cut -d, -f1 | sort -u | grep -c Z)
[ "$from_start" = 1 ] && [ "$from_later" = 0 ] \
  && ok "--since $start lists the pass it started, --since $later does not" \
  || bad "round trip of $start: $from_start pass(es) from it, $from_later from $later"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
