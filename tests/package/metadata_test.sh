#!/bin/sh
# The package's descriptions of the program, as the build configures them: debian/control, which
# nothing configures, names the homepage that CMakeLists.txt gives; the manual page and the
# metainfo carry it with nothing left unconfigured; every screenshot is a picture of docs/ under
# the homepage; and appstreamcli, where installed, accepts the metainfo.
set -u
source=${1:?usage: metadata_test.sh SOURCE_DIR BUILD_DIR}
build=${2:?usage: metadata_test.sh SOURCE_DIR BUILD_DIR}
passed=0 failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
bad() { failed=$((failed + 1)); echo "FAILED: $1"; }

home=$(sed -n 's/^project(netkestrel .*HOMEPAGE_URL "\([^"]*\)".*/\1/p' "$source/CMakeLists.txt")
[ -n "$home" ] && ok "CMakeLists.txt gives the homepage $home" || bad "CMakeLists.txt gives no homepage"
control=$(sed -n 's/^Homepage: *//p' "$source/debian/control")
[ "$control" = "$home" ] && ok "debian/control names the same homepage" \
  || bad "debian/control says Homepage: $control, CMakeLists.txt $home"

manual=$build/app/netkestrel.1
metainfo=$(ls "$build"/app/*.metainfo.xml 2>/dev/null | head -1)
for file in "$manual" "$metainfo"; do
  [ -f "$file" ] || { bad "not configured: ${file:-the metainfo}"; continue; }
  grep -q '@[A-Z_]*@' "$file" && bad "$file keeps $(grep -o '@[A-Z_]*@' "$file" | head -1)" \
    || ok "$(basename "$file") is fully configured"
  grep -qF "$home" "$file" && ok "$(basename "$file") names the homepage" || bad "$(basename "$file") lacks $home"
done

if [ -f "$metainfo" ]; then
  grep -qF "<url type=\"homepage\">$home</url>" "$metainfo" && ok "the metainfo's homepage" \
    || bad "the metainfo's homepage is not $home"
  images=$(sed -n 's|.*<image[^>]*>\(.*\)</image>.*|\1|p' "$metainfo")
  [ -n "$images" ] && ok "the metainfo has screenshots" || bad "the metainfo has no screenshots"
  for url in $images; do
    picture=${url#"$home/"}
    case "$picture" in
      docs/*.png) [ -f "$source/$picture" ] && ok "screenshot $picture" || bad "screenshot $url: no $picture" ;;
      *) bad "screenshot $url is not a picture of docs/ under the homepage" ;;
    esac
  done
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$metainfo" && ok "appstreamcli accepts the metainfo" \
      || bad "appstreamcli rejects the metainfo"
  else
    echo "not checked: appstreamcli is missing (scripts/install-deps.sh)"
  fi
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
