#!/bin/sh
# Runs the tests of a build folder: the suites that share nothing two at a time, then the lab,
# display and soak suites one at a time, since they judge times and resources that a neighbour
# would take from them. Arguments after the folder go to both ctest runs (-L, --timeout...).
#   ./scripts/run_tests.sh BUILD_DIR [CTEST ARGS...]
set -eu
dir=${1:?usage: run_tests.sh BUILD_DIR [CTEST ARGS...]}
shift
alone='^(lab|display|soak)$'
failed=0
ctest --test-dir "$dir" --output-on-failure --timeout 900 -j2 -LE "$alone" "$@" || failed=1
ctest --test-dir "$dir" --output-on-failure --timeout 900 -L "$alone" "$@" || failed=1
exit "$failed"
