#!/bin/sh
# Installs what the program needs, builds the program and the ICMP module it loads (no tests), and
# starts it with the arguments given. scripts/test.sh later builds the tests into the same folder.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh program
# A folder made here leaves the tests out: GoogleTest may not be installed. One the tests made
# keeps them.
testing=""
[ -f build/CMakeCache.txt ] || testing=-DBUILD_TESTING=OFF
# shellcheck disable=SC2086
NK_TARGETS="netkestrel nkicmp" ./scripts/build.sh build $testing
exec ./build/netkestrel "$@"
