# The files an installation holds, below its prefix, one a line; $1 is the library folder
# ("lib" or "lib/<multiarch>"), $2 the manual page's name (netkestrel.1 or netkestrel.1.gz).
# The system units are in system_units: below the prefix, except for prefix /usr (/lib/systemd/system).
installed_files() {
  cat <<LIST
bin/netkestrel
$1/netkestrel/libnkhistorypage.so
$1/netkestrel/libnkicmp.so
lib/systemd/user/netkestrel-check.service
lib/systemd/user/netkestrel-check.timer
share/applications/netkestrel.desktop
share/icons/hicolor/16x16/apps/netkestrel.png
share/icons/hicolor/32x32/apps/netkestrel.png
share/icons/hicolor/scalable/apps/netkestrel.svg
share/metainfo/io.github.netkestrel.Netkestrel.metainfo.xml
share/man/man1/$2
share/doc/netkestrel/README.md
share/doc/netkestrel/docs/privileges.md
share/doc/netkestrel/docs/dhcp.md
LIST
}
system_units() {
  echo "$1/netkestrel-check.service $1/netkestrel-check.timer"
}
