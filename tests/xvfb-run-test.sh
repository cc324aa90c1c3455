#!/usr/bin/env bash
# Runs a GUI test executable in a fresh virtual display of its own.
#
# Web pages the window hands to the system's browser never start a real browser (Chromium, which
# the browser route installs, is the desktop's default otherwise): a handler of our own comes
# first for http and https and passes the address to $BROWSER, the tests' recorder, if one is set.
set -euo pipefail
xdg=$(mktemp -d)
trap 'rm -rf "$xdg"' EXIT
mkdir -p "$xdg/applications"
cat >"$xdg/pass-to-browser" <<'SH'
#!/bin/sh
[ -n "${BROWSER:-}" ] && exec "$BROWSER" "$@"
exit 0
SH
chmod 0755 "$xdg/pass-to-browser"
cat >"$xdg/applications/albumora-test-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Test browser
Exec=$xdg/pass-to-browser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
DESKTOP
cat >"$xdg/applications/mimeapps.list" <<'LIST'
[Default Applications]
x-scheme-handler/http=albumora-test-browser.desktop
x-scheme-handler/https=albumora-test-browser.desktop
LIST
export XDG_DATA_DIRS="$xdg:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$@"
