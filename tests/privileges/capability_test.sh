#!/bin/bash
# A copy of the program with cap_net_raw, started by `nobody`, attacked through every variable
# and argument that can name Qt code, and through modules named as ours (ICMP, History page)
# beside a hard link of it. Each attack also runs against a copy without the capability, which
# must load the attacker's plugin: that proves the plugin works, so its absence under the
# capability means something. Last, the capability copy's threads are read after its start: no
# capability left, and its pings work.
# Runs as root inside the lab (scripts/lab.sh run), since the module attack pings.
set -u
usage="usage: capability_test.sh NETKESTREL ATTACK_BUILD_DIR ICMP_MODULE MODULE_INSTALL_DIR HISTORY_MODULE"
program=${1:?$usage}
attack=${2:?$usage}
module=${3:?$usage}
module_dir=${4:?$usage}
history_module=${5:?$usage}
for tool in setcap getcap setpriv timeout unshare mount; do
  command -v "$tool" >/dev/null || { echo "skipped: needs $tool"; exit 77; }
done
nobody=$(id -u nobody 2>/dev/null) || { echo "skipped: no user nobody"; exit 77; }
nogroup=$(id -g nobody)

passed=0 failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
bad() { failed=$((failed + 1)); echo "FAILED: $1"; }

# Root-owned folders all the way up, as an installed program has; /run is root's and not shared.
root_dir=$(mktemp -d /run/nk-cap-XXXXXX) || { echo "skipped: cannot create a folder in /run"; exit 77; }
trap 'rm -rf "$root_dir"' EXIT
chmod 755 "$root_dir"
install -m 755 "$program" "$root_dir/netkestrel"
setcap cap_net_raw+ep "$root_dir/netkestrel" 2>/dev/null \
  || { echo "skipped: this file system takes no file capabilities"; exit 77; }
install -m 755 "$program" "$root_dir/netkestrel-plain"
getcap "$root_dir/netkestrel" | grep -q cap_net_raw || { bad "the copy has no capability"; }

# The attacker's own folder: owned by nobody, with a home, a config folder and the plugins.
attacker() {
  local dir=$root_dir/$1
  mkdir -p "$dir/home" "$dir/platforms" "$dir/platformthemes" "$dir/styles" "$dir/shots"
  cp "$attack/libnk_attack_platform.so" "$dir/platforms/"
  cp "$attack/libnk_attack_theme.so" "$dir/platformthemes/"
  cp "$attack/libnk_attack_style.so" "$dir/styles/"
  chmod 700 "$dir/home" # Qt wants a private runtime folder
  chown -R "$nobody:$nogroup" "$dir"
  echo "$dir"
}

# run_as_nobody DIR PROGRAM [VAR=value ...] -- [ARGS...]: a clean environment of the attacker's.
run_as_nobody() {
  local dir=$1 prog=$2; shift 2
  local vars=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  env -i HOME="$dir/home" XDG_CONFIG_HOME="$dir/home" XDG_RUNTIME_DIR="$dir/home" "${vars[@]}" \
    timeout 60 setpriv --reuid="$nobody" --regid="$nogroup" --clear-groups -- "$prog" "$@" \
    >"$dir/out" 2>&1
}

loaded() { ls "$1"/*/*.loaded >/dev/null 2>&1; }

# The copy loads its modules only from the installed folder: a mount namespace of the test's own
# shows the build's modules there (an overlay on the library folder), for one process.
mkdir -p "$root_dir/lib/$(basename "$module_dir")"
install -m 644 "$module" "$history_module" "$root_dir/lib/$(basename "$module_dir")/"
overlay='mount -t overlay overlay -o "lowerdir=$1:$2" "$2" || exit 97
  shift 2
  exec "$@"'
as_installed() { # COMMAND [ARGS...]
  unshare --mount --propagation private -- /bin/bash -c "$overlay" installed "$root_dir/lib" \
    "$(dirname "$module_dir")" "$@"
}

# attack NAME VARIABLES... -- ARGUMENTS: the capability copy must ignore it; the plain one not.
attack() {
  local name=$1; shift
  local control secure
  control=$(attacker "$name-control")
  run_as_nobody "$control" "$root_dir/netkestrel-plain" "${@//@DIR@/$control}"
  loaded "$control" && ok "$name: loads the plugin without the capability" \
    || bad "$name: the plugin did not load even without the capability: $(head -c 400 "$control/out")"
  secure=$(attacker "$name-secure")
  run_as_nobody "$secure" "$root_dir/netkestrel" "${@//@DIR@/$secure}"
  local code=$?
  loaded "$secure" && bad "$name: the capability copy loaded the attacker's plugin" \
    || ok "$name: the capability copy ignored it (exit $code)"
}

shots=(-- --screenshot @DIR@/shots)
# The system's own platform wins a clash of keys in the platform folder, so that attack names
# a platform of its own; the plugin path comes first, so there the attacker's "offscreen" wins.
attack platform-plugin-path QT_QPA_PLATFORM=nkevil QT_QPA_PLATFORM_PLUGIN_PATH=@DIR@/platforms "${shots[@]}"
attack plugin-path QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=@DIR@ "${shots[@]}"
attack style QT_QPA_PLATFORM=minimal QT_STYLE_OVERRIDE=nkevil QT_PLUGIN_PATH=@DIR@ "${shots[@]}"
attack theme QT_QPA_PLATFORM=minimal QT_QPA_PLATFORMTHEME=nkevil QT_PLUGIN_PATH=@DIR@ "${shots[@]}"
attack arguments QT_QPA_PLATFORM=minimal -- -platformpluginpath @DIR@/platforms -platform nkevil \
  --screenshot @DIR@/shots

# The program still works with the capability: every picture written, nothing of the attacker's.
dir=$(attacker still-works)
as_installed env -i HOME="$dir/home" XDG_CONFIG_HOME="$dir/home" XDG_RUNTIME_DIR="$dir/home" \
  QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$dir" \
  timeout 60 setpriv --reuid="$nobody" --regid="$nogroup" --clear-groups -- \
  "$root_dir/netkestrel" --screenshot "$dir/shots" >"$dir/out" 2>&1 \
  && [ -s "$dir/shots/page-history.png" ] \
  && ok "the capability copy still draws its window, the History page from the installed module" \
  || bad "the capability copy failed: $(cat "$dir/out")"

# A hard link (where the system lets users link others' files) moves the program into the
# attacker's folder, and Qt looks for plugins beside the program: its "generic" theme is found
# there. Whatever loads that way must run without the capability.
holds_raw() { # MARKER: whether cap_net_raw (bit 13) was permitted to what wrote it
  local prm
  prm=$(awk '/^CapPrm/ {print $2}' "$1") || return 1
  [ -n "$prm" ] && (( 0x$prm & 0x2000 ))
}
dir=$(attacker hard-link-theme)
ln "$root_dir/netkestrel" "$dir/netkestrel"
run_as_nobody "$dir" "$dir/netkestrel" QT_QPA_PLATFORM=offscreen -- --screenshot "$dir/shots"
held=no
for marker in "$dir"/platformthemes/*.loaded; do
  [ -e "$marker" ] && holds_raw "$marker" && held=yes
done
[ "$held" = no ] && ok "hard link: nothing beside it runs with the capability" \
  || bad "hard link: a plugin beside the linked program ran with cap_net_raw"

# A hard link moves the program into the attacker's folder, beside an attacker's module named as
# one of ours: the ICMP module (loaded by --check) or the History page's (loaded by --screenshot).
module_attack() { # NAME copy|link MODULE_FILE
  local name=$1 how=$2 file=$3 dir
  dir=$(attacker "$name")
  cp "$attack/libnk_attack_icmp.so" "$dir/$file"
  chown "$nobody:$nogroup" "$dir/$file"
  mkdir -p "$dir/bin" && chown "$nobody:$nogroup" "$dir/bin"
  if [ "$how" = link ]; then ln "$root_dir/netkestrel" "$dir/bin/netkestrel"
  else install -m 755 "$program" "$dir/bin/netkestrel"; fi
  cp "$attack/libnk_attack_icmp.so" "$dir/bin/$file"
  if [ "$file" = libnkicmp.so ]; then
    run_as_nobody "$dir" "$dir/bin/netkestrel" -- --check
  else
    run_as_nobody "$dir" "$dir/bin/netkestrel" QT_QPA_PLATFORM=offscreen -- --screenshot "$dir/shots"
  fi
  [ -e "$dir/$file.loaded" ] || [ -e "$dir/bin/$file.loaded" ]
}
for file in libnkicmp.so libnkhistorypage.so; do
  module_attack "control-$file" copy "$file" && ok "module: a plain copy loads the $file beside it" \
    || bad "module: even a plain copy did not load the $file beside it: $(head -c 400 "$root_dir/control-$file/out")"
  module_attack "secure-$file" link "$file" \
    && bad "module: a hard link of the capability copy loaded the attacker's $file" \
    || ok "module: a hard link of the capability copy ignored the $file beside it"
done

# After its start the capability copy holds cap_net_raw in no set of any thread, and runs with
# no_new_privs, so nothing run in it later can raise the capability again; its pings still go out,
# through the raw sockets it opened at start (ping sockets are off in this namespace meanwhile).
thread_caps() { # PID: CapPrm and CapEff ORed over its threads, and the first thread's NoNewPrivs
  local prm=0 eff=0 f v
  for f in /proc/"$1"/task/*/status; do
    v=$(awk '/^CapPrm/ {print $2}' "$f" 2>/dev/null) && [ -n "$v" ] && prm=$((prm | 0x$v))
    v=$(awk '/^CapEff/ {print $2}' "$f" 2>/dev/null) && [ -n "$v" ] && eff=$((eff | 0x$v))
  done
  printf 'CapPrm=%x CapEff=%x NoNewPrivs=%s' "$prm" "$eff" "$(awk '/^NoNewPrivs/ {print $2}' /proc/"$1"/status 2>/dev/null)"
}
dir=$(attacker capability-gone)
range=$(sysctl -n net.ipv4.ping_group_range)
sysctl -qw net.ipv4.ping_group_range="1 0"
# Started straight from here (no function between), so that $! is the program itself.
unshare --mount --propagation private -- /bin/bash -c "$overlay" installed "$root_dir/lib" \
  "$(dirname "$module_dir")" env -i HOME="$dir/home" XDG_CONFIG_HOME="$dir/home" XDG_RUNTIME_DIR="$dir/home" \
  setpriv --reuid="$nobody" --regid="$nogroup" --clear-groups -- "$root_dir/netkestrel" --check \
  >"$dir/out" 2>&1 &
pid=$!
seen="never seen running past its start"
for _ in $(seq 300); do # a second thread means main has run past the start
  if [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$root_dir/netkestrel" ] \
     && [ "$(ls "/proc/$pid/task" 2>/dev/null | wc -l)" -ge 2 ]; then
    seen=$(thread_caps "$pid")
    break
  fi
  sleep 0.1
done
for _ in $(seq 1200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill "$pid" 2>/dev/null
wait "$pid"
code=$?
sysctl -qw net.ipv4.ping_group_range="$range"
[ "$seen" = "CapPrm=0 CapEff=0 NoNewPrivs=1" ] && ok "capability gone after start: $seen" \
  || bad "capability after start: $seen"
for row in "Loop Back +127\.0\.0\.1" "Gateway +$NK_LAB_GATEWAY"; do
  grep -Eq "$row +replied +replied +replied" "$dir/out" && ok "with the capability given up, its pings work: $row" \
    || bad "no replies from $row (exit $code): $(cat "$dir/out")"
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
