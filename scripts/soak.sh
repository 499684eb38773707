#!/bin/sh
# The soak run: builds the soak driver and runs it inside the network lab (needs root).
#   ./scripts/soak.sh [passes] [extra driver options...]   default 1000 passes, 200 ms time-out
# Bounded: the driver stops at its own time limit, and the lab's limit ends it 5 minutes later.
# Exits 0 when every pass ended with a full grid and memory, descriptors and threads stayed flat.
set -eu
cd "$(dirname "$0")/.."
passes=${1:-1000}
[ $# -gt 0 ] && shift
dir=${NK_SOAK_BUILD:-build}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j2 --target soak_driver nkicmp
# About 0.8 s a pass; twice that plus a margin is the driver's own limit.
limit=$((passes * 2 + 120))
QT_QPA_PLATFORM=offscreen NK_LAB_TIMEOUT=$((limit + 300)) exec ./scripts/lab.sh run -- \
  "$(pwd)/$dir/tests/soak_driver" --passes "$passes" --max-seconds "$limit" "$@"
