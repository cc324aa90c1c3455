#!/usr/bin/env bash
# The main job: installs and builds, then downloads a sample profile end to end. The substitute
# photo service plays Instagram on 127.0.0.1 (as a plain HTTP proxy); albumora-cli lists the
# profile and downloads it into ./demo-downloads; the summary shows what a user got.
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

# The settings folder of the demo run: first-run settings, and the web-root override that points
# the adapter at the plain-http address the proxy serves.
settings="$(mktemp -d /tmp/albumora-demo-XXXXXX)"
log="$settings/service.log"
svc_pid=""
web_pid=""
cleanup() {
  if [ -n "$svc_pid" ]; then kill "$svc_pid" 2>/dev/null || true; wait "$svc_pid" 2>/dev/null || true; fi
  if [ -n "$web_pid" ]; then kill "$web_pid" 2>/dev/null || true; wait "$web_pid" 2>/dev/null || true; fi
  rm -rf "$settings"
}
trap cleanup EXIT
printf '[Instagram]\n站点根地址=http://www.instagram.com\n' > "$settings/下载器扩展设置.ini"

echo "== starting the substitute photo service (sample profile: 60 posts, 3 videos) =="
coproc SVC { exec python3 tools/photo_service.py --port 0 --profile sample_user --posts 60 --videos 3 \
  --first-page 20 --captions mixed --latency-ms 20 2>"$log"; }
svc_pid=$SVC_PID
read -r -t 20 line <&"${SVC[0]}" || { echo "the service did not start:"; cat "$log"; exit 1; }
echo "$line"
port="${line##*:}"

rm -rf demo-downloads
echo "== albumora-cli http://www.instagram.com/sample_user/ -> ./demo-downloads =="
status=0
env -u no_proxy -u NO_PROXY -u https_proxy -u all_proxy http_proxy="http://127.0.0.1:$port" \
  "$build/albumora-cli" --settings-dir "$settings" -o "$root/demo-downloads" --fix-order --captions \
  http://www.instagram.com/sample_user/ || status=$?

echo "== what landed in ./demo-downloads =="
# sed reads everything, so sort never dies of a closed pipe under pipefail.
find demo-downloads -type f | sort | sed -n '1,12p'
echo "... $(find demo-downloads -type f | wc -l) files in all, $(du -sh demo-downloads | cut -f1)"
echo "by type: $(find demo-downloads -type f -name '*.jpg' | wc -l) jpg," \
  "$(find demo-downloads -type f -name '*.png' | wc -l) png," \
  "$(find demo-downloads -type f -name '*.mp4' | wc -l) mp4"
echo "albumora-cli exit status: $status"

# The desktop program, when there is a display to show it on: it starts against a second
# service with the same sample profile that plays today's web app (configuration exchange
# included, so the site list fills), with the profile address in its address box. "获取相册"
# finds a page the query cannot read and opens the login window there itself; after a login at
# its wall, "获取相册" again collects the profile in that window and downloads it into the folder
# in "保存路径" (started from a temporary folder, that is the documents folder + "Albumora/").
# Closing the window ends the demo. ALBUMORA_DEMO_GUI=0 skips it.
if [ "${ALBUMORA_DEMO_GUI:-1}" != 0 ] && [ -x "$build/albumora" ] &&
   { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  gui="$settings/gui"
  mkdir -p "$gui"
  app="$(cd "$build" && pwd)/albumora"
  # A second service for the window that plays today's web app: the profile page sends a
  # visitor without a session to its login.
  python3 tools/photo_service.py --port 0 --profile sample_user --posts 60 --videos 3 --captions mixed \
    --latency-ms 20 --webapp >"$settings/web.out" 2>"$settings/web.log" &
  web_pid=$!
  for _ in $(seq 100); do grep -q LISTENING "$settings/web.out" 2>/dev/null && break; sleep 0.1; done
  port="$(sed -n 's/^LISTENING 127.0.0.1://p' "$settings/web.out")"
  [ -n "$port" ] || { echo "the web-app service did not start:"; cat "$settings/web.log"; exit 1; }
  printf '[Instagram]\n站点根地址=http://127.0.0.1:%s\n[配置]\n配置地址=http://127.0.0.1:%s/gv/stage1.php\n' \
    "$port" "$port" > "$gui/下载器扩展设置.ini"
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
