#!/bin/bash
# Runs chosen CTest suites again and again beside two CPU-bound processes, to catch tests that
# fail by chance, and prints how many runs failed, per test.
#
#   scripts/repeat.sh [-n RUNS] [-b BUILD_DIR] SUITE [SUITE...]
#
# RUNS defaults to 20, BUILD_DIR to build. A suite is a CTest name (dhcp_lab_tests) or `lab` for
# every lab suite. Each run's output stays in BUILD_DIR/repeat/<suite>-<run>.log. Exit 1 when any
# run failed.
set -u

runs=20
build=build
while getopts "n:b:" opt; do
  case "$opt" in
    n) runs=$OPTARG ;;
    b) build=$OPTARG ;;
    *) sed -n '5,9s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
case "$runs" in '' | *[!0-9]* | 0) echo "repeat: -n wants a positive number" >&2; exit 2 ;; esac
[ $# -gt 0 ] || { sed -n '5,9s/^# \{0,1\}//p' "$0" >&2; exit 2; }
[ -d "$build" ] || { echo "repeat: no build folder $build" >&2; exit 2; }

suites=()
for s in "$@"; do
  if [ "$s" = lab ]; then
    mapfile -t -O "${#suites[@]}" suites < <(ctest --test-dir "$build" -N -L lab | sed -n 's/^ *Test *#[0-9]*: //p')
  else
    suites+=("$s")
  fi
done

burners=()
stop_burners() {
  for pid in "${burners[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${burners[@]}"; do wait "$pid" 2>/dev/null; done
}
trap stop_burners EXIT
trap 'exit 130' INT TERM
for _ in 1 2; do
  sh -c 'while :; do :; done' &
  burners+=("$!")
done

logs="$build/repeat"
mkdir -p "$logs"
declare -A failed
declare -A suiteFailed
for suite in "${suites[@]}"; do
  suiteFailed[$suite]=0
  for run in $(seq 1 "$runs"); do
    log="$logs/$suite-$run.log"
    if ctest --test-dir "$build" -R "^${suite}\$" --output-on-failure >"$log" 2>&1 &&
      grep -q "100% tests passed" "$log"; then
      verdict=passed
    else
      verdict=FAILED
      suiteFailed[$suite]=$((suiteFailed[$suite] + 1))
      # A GoogleTest suite names its failed tests; any other suite counts as one test.
      names=$(sed -n 's/^\[  FAILED  \] \([^ ]*\) (.*/\1/p' "$log" | sort -u)
      [ -n "$names" ] || names=$suite
      for name in $names; do failed[$suite/$name]=$((${failed[$suite/$name]:-0} + 1)); done
    fi
    # A lab suite that cannot run here is skipped, which proves nothing: say so.
    grep -q '\*\*\*Skipped' "$log" && verdict="$verdict (skipped)"
    echo "$suite run $run/$runs: $verdict"
  done
done

echo
echo "runs that failed, per suite and test (of $runs each, beside two CPU-bound processes):"
status=0
for suite in "${suites[@]}"; do
  echo "  $suite: ${suiteFailed[$suite]} of $runs"
  for key in "${!failed[@]}"; do
    [ "${key%%/*}" = "$suite" ] && [ "${key#*/}" != "$suite" ] && echo "    ${key#*/}: ${failed[$key]}"
  done
  [ "${suiteFailed[$suite]}" -eq 0 ] || status=1
done
exit $status
