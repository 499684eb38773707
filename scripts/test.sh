#!/bin/sh
# Installs what is missing, builds, and runs every test (lab tests included when run as root):
# the normal suite, then every test under AddressSanitizer + UndefinedBehaviorSanitizer, then the
# threaded suites under ThreadSanitizer. Prints the time of each stage at the end.
set -eu
cd "$(dirname "$0")/.."
. ./scripts/stage_times.sh
. ./scripts/test_compiler.sh
stage "install" ./scripts/install-deps.sh all
# A folder scripts/run.sh made without the tests gets them now.
# shellcheck disable=SC2086
stage "build" ./scripts/build.sh build -DBUILD_TESTING=ON $TEST_COMPILER

# The sanitizer trees build beside the normal suite, at the lowest priority for processor and
# disk: the suite spends most of its time waiting on the lab's time-outs, and whenever it wants
# the processor the builds give way. In a session of their own, so that an early end stops them.
log=build/sanitizer-builds.log
setsid nice -n 19 ionice -c 3 sh -c 'started=$(date +%s)
  ./scripts/sanitize.sh address build && ./scripts/sanitize.sh thread build
  status=$?
  echo "sanitizer builds: $(($(date +%s) - started)) s at the lowest priority, exit $status"
  exit $status' >"$log" 2>&1 &
builds=$!
trap 'kill -- -"$builds" 2>/dev/null || true; _nk_report' EXIT
wait_for_builds() {
  wait "$builds" || { tail -60 "$log" >&2; return 1; }
  tail -1 "$log"
}

# The package test builds the program once more, with the distribution's gcc: processor work,
# which would hold up the sanitizer builds. It runs beside the address tests instead, which mostly
# wait on the lab, at a lower priority than they.
address_and_package() {
  nice -n 10 ctest --test-dir build --output-on-failure --timeout 2400 -R '^package_install$' \
    >build/package-test.log 2>&1 &
  package=$!
  status=0
  ./scripts/sanitize.sh address test || status=1
  wait "$package" || status=1
  cat build/package-test.log
  return $status
}

stage "tests" ./scripts/run_tests.sh build -E '^package_install$'
stage "sanitizer builds (rest)" wait_for_builds
stage "address tests + package" address_and_package
stage "thread: tests" ./scripts/sanitize.sh thread test
