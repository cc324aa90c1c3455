#!/usr/bin/env bash
# The main job: installs and builds, then downloads a sample profile end to end the way today's
# site is read. The substitute photo service plays Instagram's web app on 127.0.0.1 and hands out
# a logged-in session; albumora-cli collects the profile in the headless browser (--browser),
# downloads it into ./demo-downloads, and the summary and a listing show what a user got.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${ALBUMORA_BUILD_DIR:-build}"

bash scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Only the programs the demo runs, not the test suite (scripts/test.sh builds everything).
targets=(albumora-cli)
if [ "${ALBUMORA_DEMO_GUI:-1}" != 0 ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  targets+=(albumora)
fi
for t in "${targets[@]}"; do
  cmake --build "$build" -j"$(nproc)" --target "$t"
done

# The settings folder of the demo run: first-run settings, and the web root pointed at the
# substitute service on 127.0.0.1, which plays today's web app.
settings="$(mktemp -d /tmp/albumora-demo-XXXXXX)"
log="$settings/service.log"
svc_pid=""
cleanup() {
  if [ -n "$svc_pid" ]; then kill "$svc_pid" 2>/dev/null || true; wait "$svc_pid" 2>/dev/null || true; fi
  rm -rf "$settings"
}
trap cleanup EXIT

echo "== starting the substitute photo service: today's web app, sample profile of 36 posts =="
coproc SVC { exec python3 tools/photo_service.py --port 0 --webapp --profile sample_user --posts 36 \
  --videos 3 --captions mixed --latency-ms 20 2>"$log"; }
svc_pid=$SVC_PID
read -r -t 20 line <&"${SVC[0]}" || { echo "the service did not start:"; cat "$log"; exit 1; }
echo "$line"
port="${line##*:}"
printf '[Instagram]\n站点根地址=http://127.0.0.1:%s\n[配置]\n配置地址=http://127.0.0.1:%s/gv/stage1.php\n' \
  "$port" "$port" > "$settings/下载器扩展设置.ini"

# A logged-in session, as a browser holds it after a login, exported as cookies.txt: the web app
# shows a profile only to a logged-in visitor.
echo "== a logged-in session (cookies.txt of the web app's login) =="
python3 - "$port" > "$settings/session.txt" <<'PY'
import json, sys, urllib.request
url = "http://127.0.0.1:%s/__admin/webapp-session" % sys.argv[1]
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
print(json.load(opener.open(url, timeout=20))["cookies_txt"], end="")
PY
awk -F'\t' 'NF >= 7 { d = $1; sub(/^#HttpOnly_/, "", d); print "   cookie " $6 " for " d }' "$settings/session.txt"

rm -rf demo-downloads
echo "== albumora-cli --browser https://www.instagram.com/sample_user/ -> ./demo-downloads =="
echo "   (the page is opened in the headless browser on the web root and scrolled every 3 to 6 s)"
status=0
env -u http_proxy -u https_proxy -u all_proxy -u HTTP_PROXY -u HTTPS_PROXY -u ALL_PROXY \
  "$build/albumora-cli" --settings-dir "$settings" --cookies "$settings/session.txt" \
  -o "$root/demo-downloads" --browser --fix-order --captions \
  https://www.instagram.com/sample_user/ || status=$?

echo "== what landed in ./demo-downloads =="
# sed reads everything, so sort never dies of a closed pipe under pipefail.
find demo-downloads -type f | sort -V | sed -n '1,12p'
echo "... $(find demo-downloads -type f | wc -l) files in all, $(du -sh demo-downloads | cut -f1)"
echo "by type: $(find demo-downloads -type f -name '*.jpg' | wc -l) jpg," \
  "$(find demo-downloads -type f -name '*.png' | wc -l) png," \
  "$(find demo-downloads -type f -name '*.mp4' | wc -l) mp4"
echo "albumora-cli exit status: $status"

# The desktop program, when there is a display to show it on: it starts against the same
# service (configuration exchange included, so the site list fills), with the profile address
# in its address box. "获取相册" finds a page the query cannot read and opens the login window
# there itself; after a login at its wall, "获取相册" again collects the profile in that window
# and downloads it into the folder in "保存路径" (started from a temporary folder, that is the
# documents folder + "Albumora/"). Closing the window ends the demo. ALBUMORA_DEMO_GUI=0 skips it.
if [ "${ALBUMORA_DEMO_GUI:-1}" != 0 ] && [ -x "$build/albumora" ] &&
   { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  gui="$settings/gui"
  mkdir -p "$gui"
  app="$(cd "$build" && pwd)/albumora"
  cp "$settings/下载器扩展设置.ini" "$gui/"
  echo "== the desktop program (Gramvista): press 获取相册, then close the window to finish =="
  echo "   The address box holds https://www.instagram.com/sample_user/; the settings send it to the"
  echo "   substitute's web app at http://127.0.0.1:$port/sample_user/. 获取相册 opens the login window"
  echo "   at that page itself; at its wall (请先登录) log in with any name and password, then press"
  echo "   获取相册 again: the login window collects the profile and the main window downloads it."
  ( cd "$gui" && env -u http_proxy -u https_proxy -u all_proxy "$app" \
      "https://www.instagram.com/sample_user/" ) || true
else
  echo "(no display: the desktop program was not started; the terminal demo above is the main job)"
fi
exit "$status"
