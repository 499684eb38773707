#!/bin/bash
# The real program's window against an attacker of the same user, as root inside the lab
# (scripts/lab.sh run), since an open window pings: a later start while the window is stopped, or
# while its socket is flooded with idle connections, must end (no second window) and leave the
# window's socket; a stopped window must be said and give a non-zero exit; a killed window's
# socket is taken over as before. Every wait is bounded.
set -u
program=${1:?usage: window_takeover_test.sh PATH_TO_NETKESTREL}
for tool in flock python3 timeout stat; do
  command -v "$tool" >/dev/null || { echo "skipped: needs $tool"; exit 77; }
done
passed=0 failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
bad() { failed=$((failed + 1)); echo "FAILED: $1"; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -CONT "$pid" 2>/dev/null; kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/config" "$work/state" "$work/runtime"
chmod 700 "$work/runtime"
# No Populate at start: the window needs no network to be the window.
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\netkestrel\\TfrmMain]\r\n"chkPopulateAtStart_Checked"="False"\r\n' \
  >"$work/config/netkestrel-registry.reg"

start() { # NAME: the program in the background with the private folders; its pid in $started
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" \
    XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" \
    "$program" >"$work/$1.out" 2>"$work/$1.err" &
  started=$!
  pids+=("$started")
}
later() { # NAME: a later start, waited for (60 s at most); its exit code in $code
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" \
    XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" \
    timeout 60 "$program" >"$work/$1.out" 2>"$work/$1.err"
  code=$?
}
held() { ! flock -n "$lock" true; } # someone holds the window's lock
wait_for() { # SECONDS COMMAND...: until the command succeeds
  local until=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt "$until" ] || return 1; sleep 0.1; done
}
inode() { stat -c %i "$socket" 2>/dev/null; }
is_stopped() { [ "$(awk '{print $3}' "/proc/$1/stat")" = T ]; }

start first
first=$started
wait_for 60 compgen -G "$work/runtime/netkestrel-*.lock" >/dev/null || { bad "the window made no lock"; exit 1; }
lock=$(compgen -G "$work/runtime/netkestrel-*.lock")
socket=${lock%.lock}
wait_for 60 test -S "$socket" && held && ok "the window listens and holds its lock" \
  || { bad "the window is not listening: $(cat "$work/first.err")"; exit 1; }
before=$(inode)

# Listening comes before the window is built and its event loop runs; until then a later start
# may find it silent for its two seconds, so the window is given a minute to answer at all.
answers() { later raise; [ "$code" != 1 ] || ! grep -q "does not answer" "$work/raise.err"; }
tries=0
until tries=$((tries + 1)); answers || [ "$tries" -ge 30 ]; do :; done
[ "$code" = 0 ] && ok "a later start raises the window and ends (exit 0; $tries start(s))" \
  || bad "a later start: exit $code after $tries start(s) $(cat "$work/raise.err")"

kill -STOP "$first"
wait_for 10 is_stopped "$first" || bad "the window did not stop"
later stopped
[ "$code" = 1 ] && grep -q "does not answer" "$work/stopped.err" \
  && ok "a stopped window: the later start says so and exits 1: $(cat "$work/stopped.err")" \
  || bad "a stopped window: exit $code, said: $(cat "$work/stopped.err")"
[ "$(inode)" = "$before" ] && held && ok "the stopped window keeps its socket and its lock" \
  || bad "the stopped window's socket was replaced"

# flood MOST MARK: idle connections in the background, until the queue is full or MOST are open,
# held for two minutes at most; MARK says how many and why it stopped once it has.
flood() {
  python3 - "$socket" "$1" "$2" <<'EOF' &
import os, socket, sys, time
held, why = [], "reached the count"
try:
    while len(held) < int(sys.argv[2]):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.setblocking(False)
        s.connect(sys.argv[1])
        held.append(s)
except OSError as e:
    why = e.strerror
open(sys.argv[3], "w").write("%d idle connections, then %s\n" % (len(held), why))
time.sleep(120)
EOF
  flood=$!
  pids+=("$flood")
  disown "$flood"
}

flood 10000 "$work/flooded"
wait_for 30 test -s "$work/flooded" && grep -q "temporarily unavailable" "$work/flooded" \
  && ok "flood of the stopped window: $(cat "$work/flooded")" || bad "the flood did not fill the queue"
later flooded
[ "$code" = 1 ] && [ "$(inode)" = "$before" ] && held \
  && ok "a flooded queue: the later start ends with exit 1 and the window's socket stays" \
  || bad "a flooded queue: exit $code, socket $(inode) (was $before): $(cat "$work/flooded.err")"

# Woken and freed from the flood, the window is reached again; every wait bounded.
kill -CONT "$first"
kill -KILL "$flood"
code=1
for _ in 1 2 3 4 5; do later again; [ "$code" = 0 ] && break; done
[ "$code" = 0 ] && [ "$(inode)" = "$before" ] && ok "the woken window is reached again, on its own socket" \
  || bad "after the flood: exit $code $(cat "$work/again.err")"

# The same flood against the running window: whether the later start gets through or not, it ends
# and the window keeps its socket.
flood 500 "$work/flooded-running"
wait_for 30 test -s "$work/flooded-running" || bad "the flood of the running window did not start"
later flooded-running
{ [ "$code" = 0 ] || [ "$code" = 1 ]; } && [ "$(inode)" = "$before" ] && held \
  && ok "a flood of the running window ($(cat "$work/flooded-running")): the later start ends (exit $code), the socket stays" \
  || bad "a flood of the running window: exit $code, socket $(inode) (was $before): $(cat "$work/flooded-running.err")"
kill -KILL "$flood"

# Killed outright, the window leaves its socket but not its lock: the next start takes over.
kill -KILL "$first"
wait "$first" 2>/dev/null
[ -S "$socket" ] && ! held && ok "a killed window leaves a socket and no lock holder" || bad "after the kill"
# The next start takes the lock, then removes the stale socket and listens on a new one: the
# old socket is there until it does, so the wait is for one that accepts a connection (the new
# socket may well get the old one's inode number back).
listening() {
  python3 -c 'import socket, sys; s = socket.socket(socket.AF_UNIX); s.settimeout(1); s.connect(sys.argv[1])' \
    "$socket" 2>/dev/null
}
taken_over() { held && [ -S "$socket" ] && listening; }
start next
wait_for 60 taken_over && ok "the next start takes the stale socket over and holds the lock" \
  || bad "the next start did not take over within 60 s: lock $(held && echo held || echo free), socket $(inode) (was $before) $(listening && echo listening || echo refusing): $(cat "$work/next.err")"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
