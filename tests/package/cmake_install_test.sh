#!/bin/sh
# `cmake --install` of the build folder into a staging folder (DESTDIR, prefix /usr/local): every
# file is there, and the staged program answers --version and --help.
set -u
build=${1:?usage: cmake_install_test.sh BUILD_DIR}
. "$(dirname "$0")/installed_files.sh"
passed=0 failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
bad() { failed=$((failed + 1)); echo "FAILED: $1"; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix /usr/local >"$stage.log" 2>&1 \
  && ok "cmake --install" || { bad "cmake --install: $(cat "$stage.log")"; }
rm -f "$stage.log"
for file in $(installed_files lib netkestrel.1) $(system_units lib/systemd/system); do
  [ -f "$stage/usr/local/$file" ] && ok "installs $file" || bad "no $file"
done
program=$stage/usr/local/bin/netkestrel
version=$(sed -n 's/^project(netkestrel VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
[ "$("$program" --version | head -1)" = "netkestrel $version" ] && ok "--version" || bad "--version: $("$program" --version)"
grep -q "^\.TH NETKESTREL 1 .*\"netkestrel $version\"" "$stage/usr/local/share/man/man1/netkestrel.1" \
  && ok "the manual page carries the version" || bad "manual page header"
options=$("$program" --help | sed -n 's/^ *\(--[a-z-]*\).*/\1/p')
[ "$(echo "$options" | sort | tr '\n' ' ')" = "--adapter --check --format --help --history --json --minimised --no-history --outages --screenshot --since --textfile --version " ] \
  && ok "--help lists the options" || bad "--help lists: $options"
for option in $options; do
  grep -q -- "$(echo "$option" | sed 's/-/\\\\-/g')" "$stage/usr/local/share/man/man1/netkestrel.1" \
    && ok "the manual page has $option" || bad "the manual page lacks $option"
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
