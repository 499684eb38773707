#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a bounded time (default 60 s each).
#   ./scripts/fuzz.sh [seconds] [target...]
# Findings are written to build-fuzz/findings/<target>/; the run fails if any target finds one.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
all=$(cd tests/fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
targets=${*:-$all}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DNK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# shellcheck disable=SC2086
cmake --build build-fuzz -j"$(nproc)" --target $targets
status=0
for t in $targets; do
  name=${t#fuzz_}
  corpus=tests/fuzz/corpus/$name
  work=build-fuzz/corpus/$name
  findings=build-fuzz/findings/$t
  mkdir -p "$work" "$findings"
  echo "== $t: ${seconds}s"
  if ! ./build-fuzz/fuzz/"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$findings/" -print_final_stats=1 "$work" "$corpus" 2>build-fuzz/$t.log; then
    echo "   FOUND a failure, see build-fuzz/$t.log and $findings/"; status=1
  else
    grep -E 'stat::number_of_executed_units' build-fuzz/$t.log | sed 's/^/   /'
  fi
done
exit $status
