#!/bin/sh
# Builds the Debian package from the working tree as build/netkestrel_<version>_<arch>.deb, or in
# the folder given as $1. The build runs on a copy in build-package/, so neither the tree nor
# build/ changes otherwise; the copy's build folder is kept, so a second run compiles only what
# changed. Fails when lintian reports an error or appstreamcli rejects the metainfo.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-$root/build}
work=$root/build-package

for tool in dpkg-buildpackage dpkg-parsechangelog dh lintian appstreamcli; do
  command -v "$tool" >/dev/null || { echo "package.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
version=$(dpkg-parsechangelog -S Version)
project_version=$(sed -n 's/^project(netkestrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ "$version" != "$project_version" ]; then
  echo "package.sh: debian/changelog says $version, CMakeLists.txt $project_version" >&2
  exit 1
fi
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
src=$work/netkestrel-$version

# The tree's files, tracked or new but not ignored, staged afresh; into the copy go only the files
# whose content changed, with a fresh time, so make rebuilds exactly what they touch (copied times
# could be older than objects built from an older copy). What left the tree leaves the copy, and
# so does the last run's packaging; its build folder (obj-*) stays.
stage=$work/stage
rm -rf "$stage"
mkdir -p "$stage" "$src" "$out"
rm -f "$work"/netkestrel*.deb "$work"/netkestrel_*.changes "$work"/netkestrel_*.buildinfo
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | xargs -0 ls -d 2>/dev/null \
    | tar -cf - --no-recursion -T - | tar -xf - -C "$stage"
else
  tar -cf - --exclude='./build*' --exclude=./.git . | tar -xf - -C "$stage"
fi
(cd "$stage" && find . -type f) | while IFS= read -r file; do
  cmp -s "$stage/$file" "$src/$file" && continue
  mkdir -p "$(dirname "$src/$file")"
  cp "$stage/$file" "$src/$file"
done
(cd "$src" && find . -path './obj-*' -prune -o -type f -print) | while IFS= read -r file; do
  [ -e "$stage/$file" ] || rm -f "$src/$file"
done
rm -rf "$stage"

if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
export DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}"
(cd "$src" && dpkg-buildpackage -b -us -uc --no-pre-clean) >"$work/build.log" 2>&1 || {
  tail -40 "$work/build.log" >&2
  echo "package.sh: dpkg-buildpackage failed; the whole log is $work/build.log" >&2
  exit 1
}

deb=$work/netkestrel_${version}_$arch.deb
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log" >&2
  echo "package.sh: lintian reports errors" >&2
  exit 1
}
grep -v "^running with root privileges" "$work/lintian.log" >&2 || true
metainfo=$(mktemp -d)
trap 'rm -rf "$metainfo"' EXIT
dpkg-deb -x "$deb" "$metainfo"
appstreamcli validate --no-net "$metainfo"/usr/share/metainfo/*.metainfo.xml >/dev/null
cp "$deb" "$out/"
echo "$out/netkestrel_${version}_$arch.deb"
