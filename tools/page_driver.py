#!/usr/bin/env python3
"""Drives one page of the substitute web app in a real browser engine
(WebKitGTK through python3-gi, under an X display such as xvfb-run), the way
the program's collector does: logs in through the login form, then either
scrolls to the end (a grid or tab page) or presses the story viewer's Next
control, alternating a click and an ArrowRight keydown, until the page leaves
the viewer. Prints one JSON line per address the page takes, then
{"end": "left" | "gave up"}.

    xvfb-run -a python3 tools/page_driver.py ROOT PATH story|scroll [STEPS]
"""

import json
import sys
import warnings

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.0")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

warnings.filterwarnings("ignore", category=DeprecationWarning)  # run_javascript serves all versions

NEXT_CLICK = "document.querySelector('button[aria-label=\"Next\"]').click();"
NEXT_KEY = "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight', bubbles: true}));"
SCROLL = "window.scrollTo(0, document.documentElement.scrollHeight);"
LOGIN = ("document.getElementById('username').value = 'me';"
         "document.getElementById('password').value = 'pw';"
         "document.forms[0].submit();")


def main(root, path, mode, steps):
    window = Gtk.OffscreenWindow()
    view = WebKit2.WebView()
    window.add(view)
    window.set_default_size(1024, 768)
    window.show_all()
    state = {"logged_in": False, "steps": 0}

    def emit(obj):
        print(json.dumps(obj), flush=True)

    def run(script):
        view.run_javascript(script, None, None, None)

    def finish(end):
        emit({"end": end})
        Gtk.main_quit()
        return False

    def on_uri(v, _param):
        emit({"uri": v.get_uri()})

    def on_load(v, event):
        if event == WebKit2.LoadEvent.FINISHED and not state["logged_in"]:
            state["logged_in"] = True
            run(LOGIN)

    def tick():
        uri = view.get_uri() or ""
        if not state["logged_in"] or "/accounts/" in uri or view.is_loading():
            return True
        if mode == "story" and "/stories/" not in uri:
            return finish("left")
        state["steps"] += 1
        if state["steps"] > steps:
            return finish("gave up")
        run(SCROLL if mode == "scroll" else NEXT_CLICK if state["steps"] % 2 else NEXT_KEY)
        return True

    view.connect("notify::uri", on_uri)
    view.connect("load-changed", on_load)
    GLib.timeout_add(300, tick)
    view.load_uri(root + "/accounts/login/?next=" + path)
    Gtk.main()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) > 4 else 40)
