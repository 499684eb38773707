#!/bin/bash
# Closing during a pass and the end-to-end test, repeated under AddressSanitizer and under
# ThreadSanitizer while two CPU-bound processes compete for the cores: a busy machine is what
# stretches the exit past the workers' time-outs. A check to run again by hand; not part of
# .ci/run. Needs root (the network lab); without it prints "skipped: <reason>" and exits 77.
#
#   ./scripts/stress.sh [address-repeats [thread-repeats]]     default 200 and 50
#
#   NK_STRESS_TESTS       the runs to repeat: "close e2e" (default), "close" or "e2e"
#   NK_STRESS_ASAN_BUILD  build folders, default build-asan and build-tsan (as scripts/sanitize.sh
#   NK_STRESS_TSAN_BUILD  makes them); only the programs these runs need are built
#   NK_STRESS_CMAKE_ARGS  more configure arguments, e.g. a compiler cache launcher
#   NK_STRESS_TIMEOUT     seconds one repeat may take (default 600)
#
# One line per repeat, then the counts. A failed repeat's output stays in <build>/stress-logs/.
# Exit 0 only when every repeat passed.
set -u
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=scripts/sanitizers/options.sh
. ./scripts/sanitizers/options.sh

address_repeats=${1:-200}
thread_repeats=${2:-50}
tests=${NK_STRESS_TESTS:-close e2e}
asan_dir=${NK_STRESS_ASAN_BUILD:-build-asan}
tsan_dir=${NK_STRESS_TSAN_BUILD:-build-tsan}
repeat_timeout=${NK_STRESS_TIMEOUT:-600}
readonly targets="netkestrel nkicmp testpass_lab_tests testpass_close_probe"
# Both close tests: the one timed as the program runs, and the one that holds the exit open.
readonly close_filter="LabPass.CloseDuringAPass*:LabPass.WorkersEndingAfterTheExit*"

[ "$(id -u)" = 0 ] || { echo "skipped: the network lab needs root"; exit 77; }

load_pids=()
lab_id=""
cleanup() {
  local pid
  for pid in "${load_pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  [ -n "$lab_id" ] && ./scripts/lab.sh down "$lab_id" >/dev/null 2>&1
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

build() { # folder, sanitizers
  echo "stress: building $1 ($2)"
  # shellcheck disable=SC2086
  cmake -S . -B "$1" -DNK_SANITIZE="$2" -DCMAKE_BUILD_TYPE=Debug ${NK_STRESS_CMAKE_ARGS:-} >/dev/null &&
    cmake --build "$1" -j"$(nproc)" --target $targets >"$1.stress-build.log" 2>&1 ||
    { echo "stress: the build of $1 failed, see $1.stress-build.log" >&2; exit 1; }
}

# The programs are built before the load starts, so the load weighs only on the runs.
[ "$address_repeats" -gt 0 ] && build "$asan_dir" "address;undefined"
[ "$thread_repeats" -gt 0 ] && build "$tsan_dir" "thread"

lab_env=$(./scripts/lab.sh up) || { echo "stress: the lab did not come up" >&2; exit 1; }
lab_id=$(printf '%s\n' "$lab_env" | sed -n 's/^export NK_LAB_ID=//p')
[ -n "$lab_id" ] || { echo "stress: no lab id in: $lab_env" >&2; exit 1; }

for _ in 1 2; do
  sh -c 'while :; do :; done' &
  load_pids+=("$!")
done
echo "stress: load: CPU-bound processes ${load_pids[*]} on $(nproc) cores; lab $lab_id"

run_one() { # build folder, test, log file
  local dir=$1 test=$2 log=$3
  case "$test" in
    close)
      timeout -k 5 "$repeat_timeout" ./scripts/lab.sh exec "$lab_id" -- env NK_BUILD_DIR="$root/$dir" \
        QT_QPA_PLATFORM=offscreen "$root/$dir/tests/testpass_lab_tests" --gtest_filter="$close_filter" >"$log" 2>&1 ;;
    e2e)
      timeout -k 5 "$repeat_timeout" ./scripts/lab.sh exec "$lab_id" -- /usr/bin/python3 \
        "$root/tests/e2e/e2e_test.py" "$root/$dir" >"$log" 2>&1 ;;
  esac
}

failures=0
summary=()
repeat() { # kind, build folder, repeats
  local kind=$1 dir=$2 repeats=$3 test i passed start rc
  mkdir -p "$dir/stress-logs"
  for test in $tests; do
    passed=0
    for i in $(seq 1 "$repeats"); do
      start=$(date +%s)
      if [ "$kind" = address ]; then (asan_env; run_one "$dir" "$test" "$dir/stress-logs/current.log")
      else (tsan_env; run_one "$dir" "$test" "$dir/stress-logs/current.log"); fi
      rc=$?
      if [ "$rc" = 0 ]; then
        passed=$((passed + 1))
        echo "stress: $kind $test $i/$repeats: ok ($(($(date +%s) - start)) s, load $(cut -d' ' -f1 /proc/loadavg))"
      else
        mv "$dir/stress-logs/current.log" "$dir/stress-logs/$test-$i.log"
        echo "stress: $kind $test $i/$repeats: FAILED with $rc, see $dir/stress-logs/$test-$i.log"
      fi
    done
    failures=$((failures + repeats - passed))
    summary+=("$kind $test: $passed of $repeats passed")
  done
}

[ "$address_repeats" -gt 0 ] && repeat address "$asan_dir" "$address_repeats"
[ "$thread_repeats" -gt 0 ] && repeat thread "$tsan_dir" "$thread_repeats"
for line in "${summary[@]}"; do echo "stress: $line"; done
[ "$failures" = 0 ]
