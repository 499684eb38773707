#!/bin/sh
# Installs what is missing, builds, and runs every test (lab tests included when run as root):
# the normal suite, then every test under AddressSanitizer + UndefinedBehaviorSanitizer, then the
# threaded suites under ThreadSanitizer. Prints the time of each stage at the end.
set -eu
cd "$(dirname "$0")/.."
. ./scripts/stage_times.sh
stage "install" ./scripts/install-deps.sh all
# A folder scripts/run.sh made without the tests gets them now.
stage "build" ./scripts/build.sh build -DBUILD_TESTING=ON
stage "tests" ./scripts/run_tests.sh build
stage "address: build" ./scripts/sanitize.sh address build
stage "address: tests" ./scripts/sanitize.sh address test
stage "thread: build" ./scripts/sanitize.sh thread build
stage "thread: tests" ./scripts/sanitize.sh thread test
