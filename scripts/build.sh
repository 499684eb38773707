#!/bin/sh
# Configures and builds into build/ (or $1). Extra arguments go to CMake's configure step.
# NK_TARGETS, when set, names the targets to build instead of all of them.
set -eu
cd "$(dirname "$0")/.."
dir=${1:-build}
[ $# -gt 0 ] && shift
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# shellcheck disable=SC2086
cmake --build "$dir" -j"$(nproc)" ${NK_TARGETS:+--target $NK_TARGETS}
