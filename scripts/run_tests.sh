#!/bin/sh
# Runs the tests of a build folder: the suites that share nothing two at a time, then the lab,
# display and soak suites, also two at a time since they mostly wait on time-outs and daemons.
# Those that share a machine-wide folder take turns (CTest RESOURCE_LOCK), and those that judge
# times run alone (RUN_SERIAL). Arguments after the folder go to both ctest runs (-L, --timeout...).
#   ./scripts/run_tests.sh BUILD_DIR [CTEST ARGS...]
set -eu
dir=${1:?usage: run_tests.sh BUILD_DIR [CTEST ARGS...]}
shift
lab_group='^(lab|display|soak)$'
failed=0
ctest --test-dir "$dir" --output-on-failure --timeout 900 -j2 -LE "$lab_group" "$@" || failed=1
ctest --test-dir "$dir" --output-on-failure --timeout 900 -j2 -L "$lab_group" "$@" || failed=1
exit "$failed"
