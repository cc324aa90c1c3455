#!/usr/bin/env bash
# The package as a user meets it (CI runs this after scripts/package.sh; needs root): installs
# dist/albumora_*_amd64.deb with apt, which pulls its dependencies; runs the installed
# albumora-cli (version, manual, completion, and a short album from the substitute photo
# service through its proxy mode) and the desktop menu's command under Xvfb; removes the package
# and checks that nothing it installed remains outside /etc. The package is removed on every way
# out. Installs x11-utils (xwininfo) when missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive
shopt -s nullglob
debs=(dist/albumora_*_amd64.deb)
[ ${#debs[@]} = 1 ] || { echo "expected one dist/albumora_*_amd64.deb, found ${#debs[@]}" >&2; exit 1; }
fail() { echo "FAIL: $*" >&2; exit 1; }

work="$(mktemp -d /tmp/albumora-installed-XXXXXX)"
svc_pid=""
installed=0
cleanup() {
  if [ -n "$svc_pid" ]; then kill "$svc_pid" 2>/dev/null || true; wait "$svc_pid" 2>/dev/null || true; fi
  if [ "$installed" = 1 ]; then apt-get remove -y albumora >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== apt-get install -y ./${debs[0]} =="
# apt resolves the package's dependencies from its lists: fetch them on a machine that has none.
compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null || apt-get update
installed=1
apt-get install -y "./${debs[0]}"
dpkg-query -L albumora >"$work/files"
version="$(dpkg-query -W -f='${Version}' albumora)"

echo "== the installed programs =="
[ "$(command -v albumora-cli)" = /usr/bin/albumora-cli ] || fail "albumora-cli is not /usr/bin/albumora-cli"
[ -x /usr/bin/albumora ] || fail "/usr/bin/albumora is missing"
albumora-cli --version | tee "$work/version"
head -n1 "$work/version" | grep -qx "albumora-cli $version (Gramvista)" ||
  fail "--version does not print the package's version $version"
[ "$(man -w albumora-cli)" = /usr/share/man/man1/albumora-cli.1.gz ] || fail "man albumora-cli"
bash -c 'source /usr/share/bash-completion/completions/albumora-cli && complete -p albumora-cli' >/dev/null ||
  fail "the bash completion does not load"

echo "== installed albumora-cli against the substitute photo service (5 posts, 1 video) =="
mkdir -p "$work/settings" "$work/out"
printf '[Instagram]\n站点根地址=http://www.instagram.com\n' >"$work/settings/下载器扩展设置.ini"
coproc SVC { exec python3 tools/photo_service.py --port 0 --profile sample_user --posts 5 --videos 1 \
  2>"$work/service.log"; }
svc_pid=$SVC_PID
read -r -t 20 line <&"${SVC[0]}" || { cat "$work/service.log" >&2; fail "the service did not start"; }
port="${line##*:}"
status=0
env -u no_proxy -u NO_PROXY -u https_proxy -u all_proxy http_proxy="http://127.0.0.1:$port" \
  /usr/bin/albumora-cli --settings-dir "$work/settings" -o "$work/out" \
  http://www.instagram.com/sample_user/ || status=$?
[ "$status" = 0 ] || fail "albumora-cli exited with $status"
media="$(find "$work/out" -type f \( -name '*.jpg' -o -name '*.png' -o -name '*.mp4' \) | wc -l)"
videos="$(find "$work/out" -type f -name '*.mp4' | wc -l)"
echo "saved: $media files, $videos of them videos"
[ "$media" = 5 ] && [ "$videos" = 1 ] || fail "expected 5 files (1 video) in $work/out"

echo "== the desktop menu's command, in a virtual display =="
# The menu runs the entry's Exec line; its main window must come up. Settings go to a scratch
# home; the start-up exchange goes to the substitute, anything else to a closed local port.
read -ra launch <<<"$(sed -n 's/^Exec=//p' /usr/share/applications/albumora.desktop)"
gui_settings="$work/home/.local/share/albumora"
mkdir -p "$gui_settings"
printf '[Instagram]\n站点根地址=http://127.0.0.1:%s\n[配置]\n配置地址=http://127.0.0.1:%s/gv/stage1.php\n' \
  "$port" "$port" >"$gui_settings/下载器扩展设置.ini"
command -v xwininfo >/dev/null || apt-get install -y --no-install-recommends x11-utils >/dev/null
cat >"$work/menu.sh" <<'EOS'
"$@" & app=$!
shown=0
for _ in $(seq 120); do
  if xwininfo -root -tree 2>/dev/null | grep -qE '0x[0-9a-f]+ "Gramvista":'; then shown=1; break; fi
  kill -0 "$app" 2>/dev/null || break
  sleep 0.5
done
kill "$app" 2>/dev/null; wait "$app" 2>/dev/null
[ "$shown" = 1 ] && echo "the main window \"Gramvista\" is shown"
EOS
env -u XDG_DATA_HOME HOME="$work/home" http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 \
  no_proxy=127.0.0.1 xvfb-run -a bash "$work/menu.sh" "${launch[@]}" || fail "'${launch[*]}' showed no main window"
[ -f "$gui_settings/soft.dat" ] || fail "the menu's command kept no settings in ~/.local/share/albumora"
kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true; svc_pid=""

echo "== apt-get remove -y albumora =="
apt-get remove -y albumora
installed=0
dpkg-query -W -f='${Status}' albumora 2>/dev/null | grep -q 'install ok installed' &&
  fail "albumora is still installed"
# Every file of ours is gone; a folder of ours may stay only where another package owns it or
# holds something in it. /etc is left to dpkg's conffile handling.
left=()
while IFS= read -r path; do
  case "$path" in /etc/* | /. | "") continue ;; esac
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    if [ -z "$(ls -A "$path")" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then left+=("$path"); fi
  elif [ -e "$path" ] || [ -L "$path" ]; then
    left+=("$path")
  fi
done <"$work/files"
[ ${#left[@]} = 0 ] || fail "left behind after removal: ${left[*]}"
echo "package $version: installed, ran, removed cleanly ($(wc -l <"$work/files") paths checked)"
