#!/bin/sh
# Builds and runs the tests under sanitizers, each kind in its own build folder.
#   ./scripts/sanitize.sh address [build|test]   AddressSanitizer + UndefinedBehaviorSanitizer, every test
#   ./scripts/sanitize.sh thread [build|test]    ThreadSanitizer, the threaded parts (label "threads")
# Without a step it builds, then tests.
set -eu
cd "$(dirname "$0")/.."
kind=${1:?usage: sanitize.sh address|thread [build|test]}
step=${2:-all}
root=$(pwd)
. ./scripts/sanitizers/options.sh
. ./scripts/test_compiler.sh
case "$kind" in
  address)
    dir=build-asan
    if [ "$step" != test ]; then
      # The benchmarks are not run under sanitizers, so they are not built either.
      # shellcheck disable=SC2086
      ./scripts/build.sh "$dir" -DNK_SANITIZE="address;undefined" -DCMAKE_BUILD_TYPE=Debug \
        -DNK_BENCHMARKS=OFF $TEST_COMPILER
    fi
    if [ "$step" != build ]; then
      asan_env
      ./scripts/run_tests.sh "$dir" --timeout 1200
    fi
    ;;
  thread)
    dir=build-tsan
    if [ "$step" != test ]; then
      # shellcheck disable=SC2086
      cmake -S . -B "$dir" -DNK_SANITIZE="thread" -DCMAKE_BUILD_TYPE=Debug -DNK_BENCHMARKS=OFF \
        $TEST_COMPILER >/dev/null
      # Only the threaded suites: each CTest entry is built by the target of the same name.
      targets=$(ctest --test-dir "$dir" -L threads -N | awk '/Test +#/ {print $3}')
      # shellcheck disable=SC2086
      cmake --build "$dir" -j"$(nproc)" --target $targets
    fi
    if [ "$step" != build ]; then
      tsan_env
      # One run: none of the threaded suites is a lab suite, so the lab half of run_tests.sh
      # would find nothing to run.
      ctest --test-dir "$dir" --output-on-failure --timeout 1200 -j2 -L threads
    fi
    ;;
  *) echo "usage: sanitize.sh address|thread [build|test]" >&2; exit 2 ;;
esac
