#!/bin/sh
# Builds and runs the tests under sanitizers, each kind in its own build folder.
#   ./scripts/sanitize.sh address   AddressSanitizer + UndefinedBehaviorSanitizer, every test
#   ./scripts/sanitize.sh thread    ThreadSanitizer, the threaded parts (label "threads")
set -eu
cd "$(dirname "$0")/.."
kind=${1:?usage: sanitize.sh address|thread}
root=$(pwd)
. ./scripts/sanitizers/options.sh
case "$kind" in
  address)
    dir=build-asan
    ./scripts/build.sh "$dir" -DNK_SANITIZE="address;undefined" -DCMAKE_BUILD_TYPE=Debug
    asan_env
    ctest --test-dir "$dir" --output-on-failure --timeout 1200
    ;;
  thread)
    dir=build-tsan
    cmake -S . -B "$dir" -DNK_SANITIZE="thread" -DCMAKE_BUILD_TYPE=Debug >/dev/null
    # Only the threaded suites: each CTest entry is built by the target of the same name.
    targets=$(ctest --test-dir "$dir" -L threads -N | awk '/Test +#/ {print $3}')
    # shellcheck disable=SC2086
    cmake --build "$dir" -j"$(nproc)" --target $targets
    tsan_env
    ctest --test-dir "$dir" --output-on-failure --timeout 1200 -L threads
    ;;
  *) echo "usage: sanitize.sh address|thread" >&2; exit 2 ;;
esac
