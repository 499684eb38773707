#!/bin/sh
# Installs what is missing, builds, and runs every test (lab tests included when run as root):
# the normal suite, then every test under AddressSanitizer + UndefinedBehaviorSanitizer, then the
# threaded suites under ThreadSanitizer.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh all
# A folder scripts/run.sh made without the tests gets them now.
./scripts/build.sh build -DBUILD_TESTING=ON
ctest --test-dir build --output-on-failure --timeout 900
./scripts/sanitize.sh address
./scripts/sanitize.sh thread
