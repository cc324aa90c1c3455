#!/usr/bin/env python3
"""Substitute photo service for Albumora's tests, demo and benchmarks.

Answers, on 127.0.0.1 only, the requests the Instagram adapter sends (profile
page, POST /query/ pages, post views), serves deterministic picture and video
bytes, answers the start-up configuration exchange, and doubles as a plain
HTTP proxy (absolute-form request lines are served by path). See README.md.
Standard library only.
"""

import argparse
import base64
import gzip
import hashlib
import html
import http.server
import json
import os
import re
import signal
import socket
import struct
import sys
import threading
import time
import urllib.parse
from functools import lru_cache

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import media  # noqa: E402

# ------------------------------------------------------------ constants ----

CURRENT_VERSION = "17.02.08.01"

# The configuration exchange (documented in README.md; the desktop program
# keeps these texts enciphered).
CFG_STAGE1_PREFIX = "/gv/stage1"
CFG_SECTION = ("[gv-cfg]", "[/gv-cfg]")
CFG_RECORD = ("[gv-rec]", "[/gv-rec]")
CFG_NOTICE = ("[gv-msg]", "[/gv-msg]")
CFG_SITES = ("[gv-sites]", "[/gv-sites]")
CFG_KEY = "相册下载器"
CFG_SEPARATOR = "^^"
CFG_PLACEHOLDER = "{EDITION}"
CFG_ENTRY_KINDS = ("good", "fields6", "fields8", "nonotice", "nosites", "notfound", "reset")

SITE_NAMES = [
    "QQ相册", "百度相册", "网易相册", "人人网相册", "新浪微博相册", "56相册",
    "POCO相册", "又拍网相册", "51相册", "保留", "PChome相册", "淘宝/天猫/1688",
    "美空相册", "宝宝树相册", "太平洋相册", "虎扑相册", "京东/ZOL", "Instagram",
    "花瓣/堆糖", "Lofter", "Topit",
]

FAULT_KINDS = ("reset", "stall", "error", "truncate", "trickle")

PICTURE_RE = re.compile(r"^(\d+)_([0-9a-f]{8})_n\.(jpg|png|mp4)$")


def xor_escape_encode(text, key=CFG_KEY):
    """The program's literal codec (XOR with the key, escapes for 0, CR and
    LF, then each byte complemented and written as two hex digits)."""
    data = text.encode("gbk")
    k = key.encode("gbk")
    out = bytearray()
    for i, byte in enumerate(data):
        kb = k[i % len(k)]
        x = byte ^ kb
        if x == 0:
            out += bytes([kb]) + b"1"
        elif x == 13:
            out += bytes([kb]) + b"2"
        elif x == 10:
            out += bytes([kb]) + b"3"
        else:
            out.append(x)
    return "".join("%02X" % (0xFF - b) for b in out)


def xor_escape_decode(hex_text, key=CFG_KEY):
    raw = bytes(0xFF - int(hex_text[i:i + 2], 16) for i in range(0, len(hex_text) - 1, 2))
    k = key.encode("gbk")
    out = bytearray()
    i = j = 0
    while i < len(raw):
        kb = k[j % len(k)]
        if raw[i] == kb and i + 1 < len(raw):
            digit = raw[i + 1]
            out.append(kb if digit == ord("1") else kb ^ 13 if digit == ord("2") else kb ^ 10)
            i += 2
        else:
            out.append(raw[i] ^ kb)
            i += 1
        j += 1
    return out.decode("gbk")


CFG_PAYLOAD_MARKER = xor_escape_encode("http://")

# ------------------------------------------------------------- settings ----

DEFAULTS = {
    "profile": "sample_user",
    "posts": 120,
    "first_page": 20,
    "videos": None,          # exact number of videos among the initial posts
    "video_share": 0.0,      # percent, used when "videos" is None and for added posts
    "short_video_urls": 0.0,  # percent of videos whose post view has an empty video_url
    "png_share": 20.0,       # percent of pictures served as PNG data
    "captions": "plain",
    "pic_min_kb": 20,
    "pic_max_kb": 300,
    "video_kb": 0,           # 0: same range as pictures
    "cdn_host": "",          # empty: the host the request was addressed to
    "escape_slashes": False,
    "last_cursor": "empty",  # empty | null | repeat
    "gzip": True,
    "csrf_check": True,
    "syntax_error_profile": 0,
    "syntax_error_query": 0,
    "latency_ms": 0,
    "bandwidth_kbps": 0,     # KiB/s per response, 0 = unlimited
    "fault_scope": "media",  # media | pages | all
    "reset_rate": 0.0,
    "stall_rate": 0.0,
    "error_rate": 0.0,
    "truncate_rate": 0.0,
    "trickle_rate": 0.0,
    "stall_seconds": 40.0,
    "stall_point": "body",   # head | body
    "error_status": 502,
    "trickle_bytes": 8192,
    "trickle_interval_ms": 100,
    "version": CURRENT_VERSION,
    "update_url": "",        # empty: http://<host>/gv/update.htm
    "config_mode": "inline",  # inline | indirect
    "config_entries": ["good"],
    "site_names": SITE_NAMES,
    "seed": 1,
    "log_limit": 200000,
}

INT_KEYS = {"posts", "first_page", "pic_min_kb", "pic_max_kb", "video_kb", "syntax_error_profile",
            "syntax_error_query", "latency_ms", "bandwidth_kbps", "error_status", "trickle_bytes",
            "trickle_interval_ms", "seed", "log_limit"}
FLOAT_KEYS = {"video_share", "short_video_urls", "png_share", "reset_rate", "stall_rate", "error_rate",
              "truncate_rate", "trickle_rate", "stall_seconds"}
BOOL_KEYS = {"escape_slashes", "gzip", "csrf_check"}
LIST_KEYS = {"config_entries", "site_names"}
CAPTION_STYLES = ("plain", "unicode", "quotes", "illegal", "paths", "long", "empty", "mixed")
MIXED_ORDER = ("plain", "unicode", "quotes", "illegal", "paths", "long", "empty")


def coerce(key, value):
    """Turn a query-string or JSON value into the setting's type."""
    if key not in DEFAULTS:
        raise KeyError("unknown setting: %s" % key)
    if key == "videos":
        return None if value in (None, "", "none") else int(value)
    if key in INT_KEYS:
        return int(value)
    if key in FLOAT_KEYS:
        return float(value)
    if key in BOOL_KEYS:
        if isinstance(value, bool):
            return value
        return str(value).lower() in ("1", "true", "yes", "on")
    if key in LIST_KEYS:
        if isinstance(value, list):
            return [str(v) for v in value]
        return [v for v in str(value).split(",") if v] if key == "config_entries" else str(value).split("|")
    return str(value)


# --------------------------------------------------------------- profile ----

class Post:
    """One post. Everything about it derives from (seed, serial number)."""

    __slots__ = ("serial", "id", "code", "caption", "is_video", "png", "short_video_url", "tag", "date")

    def __init__(self, seed, serial, is_video, cfg):
        self.serial = serial
        self.id = str(1400000000000000000 + (seed % 100000) * 1000000000 + serial * 7919)
        rng = media.rng_for("post", seed, serial)
        alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"
        self.code = "B" + "".join(rng.choice(alphabet) for _ in range(10))
        self.tag = hashlib.sha256(("%s:%s" % (seed, self.id)).encode()).hexdigest()[:8]
        self.is_video = is_video
        self.png = rng.random() * 100 < cfg["png_share"]
        self.short_video_url = is_video and rng.random() * 100 < cfg["short_video_urls"]
        self.date = 1480000000 + serial * 3600
        self.caption = make_caption(cfg["captions"], serial, rng)


def make_caption(style, serial, rng):
    if style == "mixed":
        style = MIXED_ORDER[serial % len(MIXED_ORDER)]
    words = ("lake", "sunset", "city", "forest", "harbour", "market", "snow", "garden")
    if style == "plain":
        return "Photo %d %s" % (serial, rng.choice(words))
    if style == "unicode":
        return "风景 %d café \U0001F304" % serial
    if style == "quotes":
        return 'She said "cheese" %d' % serial
    if style == "illegal":
        return "a:b*c?d<e>f|g\\h/i %d" % serial
    if style == "paths":
        return ("/tmp/x%d" if serial % 2 else "../../x%d") % serial
    if style == "long":
        return ("长" * 300) + str(serial)
    if style == "empty":
        return ""
    raise ValueError("unknown caption style: %s" % style)


class Profile:
    """Posts newest first; new posts can be added at the front at run time."""

    def __init__(self, cfg):
        self.seed = cfg["seed"]
        self.name = cfg["profile"]
        self.owner = str(100000000 + int(hashlib.sha256(("%s:%s" % (self.seed, self.name)).encode())
                                         .hexdigest(), 16) % 900000000)
        self.token = hashlib.sha256(("csrf:%s" % self.seed).encode()).hexdigest()[:32]
        n = cfg["posts"]
        video_serials = set()
        if cfg["videos"] is not None:
            rng = media.rng_for("videos", self.seed)
            video_serials = set(rng.sample(range(1, n + 1), min(max(cfg["videos"], 0), n)))
        self.posts = []  # newest first
        self.by_id = {}
        for serial in range(n, 0, -1):
            if cfg["videos"] is None:
                is_video = media.rng_for("video?", self.seed, serial).random() * 100 < cfg["video_share"]
            else:
                is_video = serial in video_serials
            self._append(Post(self.seed, serial, is_video, cfg))
        self.next_serial = n + 1

    def _append(self, post):
        self.posts.append(post)
        self.by_id[post.id] = post

    def add_newest(self, count, cfg):
        added = []
        for _ in range(count):
            serial = self.next_serial
            self.next_serial += 1
            is_video = media.rng_for("video?", self.seed, serial).random() * 100 < cfg["video_share"]
            post = Post(self.seed, serial, is_video, cfg)
            self.posts.insert(0, post)
            self.by_id[post.id] = post
            added.append(post)
        return added[::-1]  # newest first, like the profile

    @staticmethod
    def cursor_of(post):
        return "AQ" + base64.urlsafe_b64encode(("c" + post.id).encode()).decode().rstrip("=")

    def position_after(self, cursor):
        """Index of the first post after the cursor (a post id or one of our
        end cursors); None for an unknown cursor."""
        post_id = cursor
        if cursor.startswith("AQ"):
            try:
                raw = base64.urlsafe_b64decode(cursor[2:] + "=" * (-len(cursor[2:]) % 4)).decode()
                post_id = raw[1:] if raw.startswith("c") else ""
            except (ValueError, UnicodeDecodeError):
                return None
        post = self.by_id.get(post_id)
        if post is None:
            return None
        return self.posts.index(post) + 1


# ------------------------------------------------------------- the files ----

def picture_path(post):
    return "/hphotos-xaf1/t51.2885-15/s640x640/e35/%s_%s_n.jpg" % (post.id, post.tag)


def thumbnail_path(post):
    return "/hphotos-xaf1/t51.2885-15/s150x150/e35/%s_%s_n.jpg" % (post.id, post.tag)


def video_path(post):
    return "/hphotos-xaf1/t50.2886-16/%s_%s_n.mp4" % (post.id, post.tag)


def rewrite_picture_address(address):
    """What the program does to a picture address (default picture source)."""
    address = address.replace("\\/", "/").replace("/s640x640/", "/s1080x1080/")
    return address.replace("_n.jpg", "_n.png")


@lru_cache(maxsize=32)
def file_bytes(seed, post_id, kind, png, pic_min_kb, pic_max_kb, video_kb):
    """The exact bytes of one file. kind: 'picture' or 'video'."""
    rng = media.rng_for("bytes", seed, post_id, kind)
    if kind == "video":
        size = video_kb * 1024 + rng.randrange(1024) if video_kb else \
            rng.randint(pic_min_kb * 1024, pic_max_kb * 1024)
        return media.make_mp4(size, rng)
    size = rng.randint(pic_min_kb * 1024, pic_max_kb * 1024)
    colour = media.colour_for(seed, post_id)
    # A video's poster is always a JPEG.
    return media.make_png(colour, size, rng) if png else media.make_jpeg(colour, size, rng)


# --------------------------------------------------------------- service ----

class Service:
    """Shared state of the running service; every access holds the lock."""

    def __init__(self, cfg):
        self.lock = threading.Lock()
        self.cfg = dict(cfg)
        self.profile = Profile(self.cfg)
        self.stop = threading.Event()
        self.webapp = None  # web-app mode settings (dict) when switched on
        self.reset_counters()

    def reset_counters(self):
        self.log = []
        self.seq = 0
        self.kind_counts = {}
        self.fault_counts = {k: 0 for k in FAULT_KINDS}
        self.path_attempts = {}

    def settings(self):
        with self.lock:
            return dict(self.cfg)

    def update(self, changes):
        rebuild = {"profile", "posts", "videos", "video_share", "captions", "seed", "png_share",
                   "short_video_urls"}
        with self.lock:
            new = dict(self.cfg)
            for key, value in changes.items():
                new[key] = coerce(key, value)
            validate(new)
            self.cfg = new
            if rebuild & set(changes):
                self.profile = Profile(self.cfg)
            return dict(self.cfg)

    def count_kind(self, kind):
        with self.lock:
            n = self.kind_counts.get(kind, 0) + 1
            self.kind_counts[kind] = n
            return n

    def choose_fault(self, method, path, scope_kind):
        """Deterministic per (seed, method, path, attempt number), so the same
        requests see the same faults whatever the thread interleaving."""
        with self.lock:
            cfg = self.cfg
            scope = cfg["fault_scope"]
            if scope != "all" and scope != scope_kind:
                return None
            key = (method, path)
            attempt = self.path_attempts.get(key, 0) + 1
            self.path_attempts[key] = attempt
            x = media.rng_for("fault", cfg["seed"], method, path, attempt).random() * 100
            for kind in FAULT_KINDS:
                x -= cfg[kind + "_rate"]
                if x < 0:
                    self.fault_counts[kind] += 1
                    return kind
            return None

    def record(self, entry):
        with self.lock:
            self.seq += 1
            entry["seq"] = self.seq
            self.log.append(entry)
            if len(self.log) > self.cfg["log_limit"]:
                del self.log[: len(self.log) - self.cfg["log_limit"]]

    # -- what a test needs to know about the files --

    def post_summary(self, post, host, with_hashes):
        cfg = self.cfg
        root = "http://" + (cfg["cdn_host"] or host)
        item = {
            "serial": post.serial, "id": post.id, "code": post.code, "caption": post.caption,
            "date": post.date, "is_video": post.is_video, "png": post.png, "short_video_url": post.short_video_url,
            "display_src": root + picture_path(post),
            "video_url": "" if not post.is_video or post.short_video_url else root + video_path(post),
        }
        item["expected_address"] = item["video_url"] or (
            item["display_src"] if post.is_video else rewrite_picture_address(item["display_src"]))
        if with_hashes:
            data = self.bytes_for_post(post, "video" if item["video_url"] else "picture")
            item["size"] = len(data)
            item["sha256"] = hashlib.sha256(data).hexdigest()
        return item

    def bytes_for_post(self, post, kind):
        cfg = self.cfg
        return file_bytes(cfg["seed"], post.id, kind, post.png and not post.is_video,
                          cfg["pic_min_kb"], cfg["pic_max_kb"], cfg["video_kb"])

    def bytes_for_path(self, path):
        """Expected bytes for a media path (any host, any folder), or None."""
        m = PICTURE_RE.match(path.rsplit("/", 1)[-1])
        if not m:
            return None
        with self.lock:
            post = self.profile.by_id.get(m.group(1))
            cfg = self.cfg
        if post is None or post.tag != m.group(2) or (m.group(3) == "mp4" and not post.is_video):
            return None
        # Generated outside the lock so parallel downloads do not queue here.
        kind = "video" if m.group(3) == "mp4" else "picture"
        return file_bytes(cfg["seed"], post.id, kind, post.png and not post.is_video,
                          cfg["pic_min_kb"], cfg["pic_max_kb"], cfg["video_kb"])


def validate(cfg):
    if cfg["captions"] not in CAPTION_STYLES:
        raise ValueError("captions must be one of " + ", ".join(CAPTION_STYLES))
    if not 0 < cfg["pic_min_kb"] <= cfg["pic_max_kb"]:
        raise ValueError("picture sizes must satisfy 0 < min <= max")
    if cfg["posts"] < 0 or cfg["first_page"] < 1:
        raise ValueError("posts must be >= 0 and first_page >= 1")
    if cfg["last_cursor"] not in ("empty", "null", "repeat"):
        raise ValueError("last_cursor must be empty, null or repeat")
    if cfg["fault_scope"] not in ("media", "pages", "all"):
        raise ValueError("fault_scope must be media, pages or all")
    if cfg["stall_point"] not in ("head", "body"):
        raise ValueError("stall_point must be head or body")
    if cfg["config_mode"] not in ("inline", "indirect"):
        raise ValueError("config_mode must be inline or indirect")
    for kind in cfg["config_entries"]:
        if kind not in CFG_ENTRY_KINDS:
            raise ValueError("config entry kinds: " + ", ".join(CFG_ENTRY_KINDS))
    if sum(cfg[k + "_rate"] for k in FAULT_KINDS) > 100:
        raise ValueError("fault rates add up to more than 100 percent")


class Reply:
    """A response to send: status, headers, body, and how to misbehave."""

    def __init__(self, status=200, body=b"", ctype="text/html; charset=utf-8", headers=None,
                 kind="other", compressible=False):
        self.status = status
        self.body = body
        self.ctype = ctype
        self.headers = headers or []
        self.kind = kind
        self.compressible = compressible
        self.paced = kind != "admin"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "PhotoService/1.0"
    sys_version = ""

    # -- plumbing --

    def log_message(self, fmt, *args):  # keep stdout to the LISTENING line
        pass

    @property
    def service(self):
        return self.server.service

    def target(self):
        """(host, path, query, is_proxy_form) of the request line."""
        raw = self.path
        proxy = raw.startswith("http://") or raw.startswith("https://")
        if proxy:
            parts = urllib.parse.urlsplit(raw)
            host = parts.netloc
            path = parts.path or "/"
            query = parts.query
        else:
            host = self.headers.get("Host", "127.0.0.1:%d" % self.server.server_address[1])
            path, _, query = raw.partition("?")
        return host, path, query, proxy

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = bytearray()
            while True:
                line = self.rfile.readline(65537)
                size = int(line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline(65537) not in (b"\r\n", b"\n", b""):
                        pass
                    return bytes(body)
                body += self.rfile.read(size)
                self.rfile.readline(65537)
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def do_HEAD(self):
        self.dispatch("HEAD")

    def do_PUT(self):
        self.dispatch("PUT")

    def do_DELETE(self):
        self.dispatch("DELETE")

    def do_CONNECT(self):
        # Tunnels (https through the proxy) are not offered: loopback http only.
        self.read_body()
        self.send_plain(Reply(405, b"CONNECT is not supported: use http:// addresses\n",
                              "text/plain; charset=utf-8", kind="proxy"), "GET")

    def dispatch(self, method):
        started = time.time()
        body = self.read_body()
        host, path, query, proxy = self.target()
        try:
            reply = self.route(method, host, path, query, body)
        except Exception as exc:  # a bug here must not kill the connection silently
            reply = Reply(500, ("internal error: %r\n" % exc).encode(), "text/plain; charset=utf-8")
        fault = getattr(reply, "force_fault", None)
        if reply.paced and fault is None:
            scope = "media" if reply.kind in ("picture", "video") else "pages"
            fault = self.service.choose_fault(method, path, scope)
        entry = {
            "time": started, "method": method, "target": self.path, "host": host, "path": path,
            "query": query, "proxy": proxy, "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", "replace"), "kind": reply.kind, "status": reply.status,
            "fault": fault, "client": "%s:%d" % self.client_address[:2],
        }
        if reply.kind != "admin":
            self.service.record(entry)
        self.send(reply, method, fault)

    # -- sending, with latency, bandwidth and injected faults --

    def send_plain(self, reply, method):
        self.send(reply, method, None)

    def send(self, reply, method, fault):
        cfg = self.service.settings()
        body = reply.body
        headers = [("Content-Type", reply.ctype)] + list(reply.headers)
        if (reply.compressible and cfg["gzip"] and "gzip" in self.headers.get("Accept-Encoding", "")):
            body = gzip.compress(body, mtime=0)
            headers.append(("Content-Encoding", "gzip"))
        if fault == "error":
            reply = Reply(cfg["error_status"], error_page(cfg["error_status"]))
            body = reply.body
            headers = [("Content-Type", reply.ctype)]
            if reply.status in (429, 503):
                headers.append(("Retry-After", "1"))  # what a busy service asks of its clients
        if reply.paced and cfg["latency_ms"] > 0:
            if self.service.stop.wait(cfg["latency_ms"] / 1000.0):
                return self.drop()
        if fault == "reset":
            return self.reset()
        if fault == "stall" and cfg["stall_point"] == "head":
            self.service.stop.wait(cfg["stall_seconds"])
            return self.drop()

        self.send_response(reply.status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        if fault in ("stall", "truncate"):
            self.send_header("Connection", "close")
        self.end_headers()
        if method == "HEAD":
            return

        if fault in ("stall", "truncate"):
            cut = len(body) // 2
            self.write_paced(body[:cut], cfg, reply.paced)
            if fault == "stall":
                self.service.stop.wait(cfg["stall_seconds"])
            return self.drop()
        if fault == "trickle":
            step = max(1, cfg["trickle_bytes"])
            for i in range(0, len(body), step):
                self.wfile.write(body[i:i + step])
                if i + step < len(body) and self.service.stop.wait(cfg["trickle_interval_ms"] / 1000.0):
                    return self.drop()
            return
        self.write_paced(body, cfg, reply.paced)

    def write_paced(self, data, cfg, paced):
        rate = cfg["bandwidth_kbps"] * 1024 if paced else 0
        if rate <= 0:
            self.wfile.write(data)
            return
        step = 16384
        t0 = time.monotonic()
        for i in range(0, len(data), step):
            self.wfile.write(data[i:i + step])
            ahead = (i + step) / rate - (time.monotonic() - t0)
            if ahead > 0 and self.service.stop.wait(ahead):
                return

    def drop(self):
        """Close after what was sent (a short body for the client)."""
        self.close_connection = True
        try:
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def reset(self):
        """Abort the connection with a TCP reset."""
        self.close_connection = True
        try:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.rfile.close()
            self.connection.close()
        except OSError:
            pass

    # -- routing --

    def route(self, method, host, path, query, body):
        svc = self.service
        params = urllib.parse.parse_qs(query, keep_blank_values=True)
        if path.startswith("/__admin/"):
            return admin(svc, method, host, path, params, body)
        if path.startswith(CFG_STAGE1_PREFIX):
            return config_stage1(svc, host)
        if path == "/gv/list.txt":
            return config_payload(svc, host)
        if path == "/gv/update.htm":
            return Reply(200, "<html><body><h1>Gramvista 更新</h1><p>新版本下载页</p></body></html>".encode(),
                         kind="config")
        m = re.match(r"^/gv/([^/]+)/e(\d+)\.(php|htm)$", path)
        if m:
            return config_entry(svc, host, int(m.group(2)), m.group(1))
        if path.rstrip("/") == "/query":
            if method != "POST":
                return Reply(405, error_page(405), kind="query")
            return query_page(svc, host, body, self.headers)
        m = re.match(r"^/p/([^/]+)/?$", path)
        # With today's web app, /p/CODE/ is the post's page; the JSON view keeps its __a=1 address.
        web_post = svc.webapp is not None and svc.webapp["shape"] == "today" and "__a" not in params
        if m and not web_post:
            return post_view(svc, host, m.group(1))
        if svc.webapp is not None:
            reply = webapp_route(svc, method, host, path, params, body, self.headers)
            if reply is not None:
                return reply
        if PICTURE_RE.match(path.rsplit("/", 1)[-1]):
            data = svc.bytes_for_path(path)
            if data is None:
                return Reply(404, error_page(404), kind="picture")
            mp4 = path.endswith(".mp4")
            ctype = "video/mp4" if mp4 else ("image/png" if data[:4] == b"\x89PNG" else "image/jpeg")
            return Reply(200, data, ctype, kind="video" if mp4 else "picture")
        # "/NAME/" or "/HOST.com/NAME/": the program takes the profile name
        # after the first "com/" of the typed address, so a direct (non-proxy)
        # address must carry one, e.g. http://127.0.0.1:PORT/www.instagram.com/NAME
        m = re.match(r"^/(?:[^/]*\.com/)?([^/]+)/?$", path)
        if m and method in ("GET", "HEAD"):
            return profile_page(svc, host, urllib.parse.unquote(m.group(1)))
        return Reply(404, error_page(404), kind="other")


def error_page(status):
    text = {404: "Page Not Found", 405: "Method Not Allowed", 403: "Forbidden"}.get(status, "Bad Gateway")
    return ("<!DOCTYPE html><html><head><title>%d %s</title></head><body><h1>%d %s</h1>"
            "<p>The server could not complete your request. Please try again later.</p>"
            "</body></html>\n" % (status, text, status, text)).encode()


# ------------------------------------------------------- the Instagram pages ----

def node_json(svc, post, host):
    cfg = svc.cfg
    root = "http://" + (cfg["cdn_host"] or host)
    node = {"id": post.id, "__typename": "GraphVideo" if post.is_video else "GraphImage",
            "code": post.code, "date": post.date,
            "dimensions": {"height": 1080, "width": 1080},
            "comments_disabled": False, "comments": {"count": post.serial % 17}}
    if post.caption:
        node["caption"] = post.caption
    node.update({"likes": {"count": post.serial * 3 % 101}, "owner": {"id": svc.profile.owner},
                 "thumbnail_src": root + thumbnail_path(post), "is_video": post.is_video,
                 "display_src": root + picture_path(post)})
    if post.is_video:
        node["video_views"] = post.serial * 11
    text = json.dumps(node, ensure_ascii=True)
    if cfg["escape_slashes"]:
        text = text.replace("/", "\\/")
    return text


def media_json(svc, host, start, count):
    """The media object: count, page_info, nodes [start, start + count)."""
    prof = svc.profile
    posts = prof.posts[start:start + count]
    more = start + count < len(prof.posts)
    if posts and more:
        end_cursor = json.dumps(prof.cursor_of(posts[-1]))
    elif svc.cfg["last_cursor"] == "null":
        end_cursor = "null"
    elif svc.cfg["last_cursor"] == "repeat" and start > 0:
        end_cursor = json.dumps(prof.cursor_of(prof.posts[start - 1]))
    else:
        end_cursor = '""'
    start_cursor = json.dumps(prof.cursor_of(posts[0])) if posts else "null"
    nodes = ", ".join(node_json(svc, p, host) for p in posts)
    return ('{"count": %d, "page_info": {"has_previous_page": %s, "start_cursor": %s, '
            '"end_cursor": %s, "has_next_page": %s}, "nodes": [%s]}'
            % (len(prof.posts), "true" if start else "false", start_cursor, end_cursor,
               "true" if more else "false", nodes))


SYNTAX_ERROR = b'{"message": "syntax error", "status": "fail"}'


def profile_page(svc, host, name):
    n = svc.count_kind("profile")
    with svc.lock:
        prof = svc.profile
        if name.lower() != prof.name.lower():
            return Reply(404, error_page(404), kind="profile")
        cookie = ("csrftoken=%s; expires=Thu, 01-Jan-2037 00:00:00 GMT; Max-Age=31449600; Path=/"
                  % prof.token)
        if host.split(":")[0].endswith("instagram.com"):
            cookie += "; Domain=.instagram.com"
        headers = [("Set-Cookie", cookie), ("Cache-Control", "private, no-cache, no-store, must-revalidate")]
        if n <= svc.cfg["syntax_error_profile"]:
            return Reply(200, SYNTAX_ERROR, "application/json", headers, kind="profile")
        media_text = media_json(svc, host, 0, svc.cfg["first_page"])
        shared = ('{"config": {"csrf_token": "%s", "viewer": null}, "country_code": "CN", '
                  '"entry_data": {"ProfilePage": [{"user": {"username": %s, "id": "%s", '
                  '"full_name": %s, "is_private": false, "media": %s}}]}}'
                  % (prof.token, json.dumps(prof.name), prof.owner,
                     json.dumps(prof.name.title()), media_text))
    page = ('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
            '<title>%s (@%s) &bull; Instagram photos and videos</title>\n</head>\n<body>\n'
            '<span id="react-root"></span>\n<script type="text/javascript">window._sharedData = %s;'
            '</script>\n</body>\n</html>\n' % (name, name, shared))
    return Reply(200, page.encode(), headers=headers, kind="profile", compressible=True)


QUERY_RE = re.compile(r"ig_user\(([^)]*)\)\+%7B\+media\.after\(([^)]*?)%2C\+(\d+)\)")


def query_page(svc, host, body, headers):
    n = svc.count_kind("query")
    text = body.decode("latin-1")
    m = QUERY_RE.search(text)
    if not m:
        return Reply(400, b'{"message": "bad query", "status": "fail"}', "application/json", kind="query")
    owner, cursor, count = m.group(1), urllib.parse.unquote(m.group(2)), int(m.group(3))
    with svc.lock:
        prof = svc.profile
        if svc.cfg["csrf_check"] and headers.get("x-csrftoken", "").strip() != prof.token:
            return Reply(403, b'{"message": "CSRF token missing or incorrect", "status": "fail"}',
                         "application/json", kind="query")
        if n <= svc.cfg["syntax_error_query"]:
            return Reply(200, SYNTAX_ERROR, "application/json", kind="query")
        if owner != prof.owner:
            return Reply(200, b'{"media": {"count": 0, "page_info": {"end_cursor": "", '
                              b'"has_next_page": false}, "nodes": []}, "status": "ok"}',
                         "application/json", kind="query")
        start = prof.position_after(cursor)
        if start is None:
            start = len(prof.posts)  # unknown cursor: nothing more
        page = '{"media": %s, "status": "ok"}' % media_json(svc, host, start, min(max(count, 0), 500))
    return Reply(200, page.encode(), "application/json", kind="query", compressible=True)


def post_view(svc, host, code):
    with svc.lock:
        post = next((p for p in svc.profile.posts if p.code == code), None)
        if post is None:
            return Reply(404, error_page(404), kind="postview")
        summary = svc.post_summary(post, host, False)
        view = {"media": {"id": post.id, "code": post.code, "is_video": post.is_video,
                          "owner": {"id": svc.profile.owner, "username": svc.profile.name},
                          "display_src": summary["display_src"]}}
        if post.is_video:
            view["media"]["video_url"] = summary["video_url"]
            view["media"]["video_views"] = post.serial * 11
    return Reply(200, json.dumps(view).encode(), "application/json", kind="postview", compressible=True)


# ------------------------------------------------------------- the web app ----
# Today's service shows a profile as a page whose script loads the posts in the
# item shape the web app has used for years (pk, code, image_versions2,
# video_versions, carousel_media), page by page with fetch() as the user
# scrolls. Only served with --webapp, in one of two shapes:
#  - "today" (default): the profile page needs the session cookie (else a
#    redirect to the login page), embeds its first page in a relay-style
#    data-sjs script, and loads the next ones by POST /graphql/query;
#  - "feed": the earlier shape, anonymous first page and GET feed pages behind
#    a login wall, kept for the tests written against it.

WEBAPP_DEFAULTS = {"page": 12, "carousel_every": 4, "shape": "today", "stream": False,
                   "reels": 5, "tagged": 6, "stories": 5, "tab_page": 3}
WEBAPP_SHAPES = ("today", "feed")
WEBAPP_MEDIA_RE = re.compile(r"^(\d+)_([0-9a-f]{8})_(\d+)x(\d+)_n\.(jpg|mp4)$")
WEBAPP_IMAGE_SIZES = ((1080, 1350), (640, 800), (320, 400))
WEBAPP_VIDEO_SIZES = ((1080, 1920), (720, 1280), (480, 854))
SESSION_COOKIE = "sessionid"
LOGIN_WALL = b'{"message":"Please wait a few minutes before you try again.","require_login":true,"status":"fail"}'
TIMELINE_KEY = "xdt_api__v1__feed__user_timeline_graphql_connection"
TIMELINE_DOC_ID = "7898261790222653"
TIMELINE_QUERY_NAME = "PolarisProfilePostsTabContentQuery_connection"
APP_ID = "936619743392459"
# Another account whose post the timeline carries (as a collaboration would):
# never part of the profile's album.
FOREIGN_USER = {"pk": "5550001", "username": "someone.else", "full_name": "Someone Else"}


def webapp_session(svc):
    return hashlib.sha256(("session:%s" % svc.profile.seed).encode()).hexdigest()[:24]


def webapp_logged_in(svc, headers):
    jar = {}
    # Clients may split their cookies over several Cookie lines.
    for part in ";".join(headers.get_all("Cookie") or []).split(";"):
        k, _, v = part.strip().partition("=")
        jar[k] = v
    return jar.get(SESSION_COOKIE) == webapp_session(svc)


class WebMedia:
    """One downloadable thing of the web app (a post, or a carousel child)."""

    def __init__(self, seed, media_id, is_video):
        self.id = media_id
        self.is_video = is_video
        self.tag = hashlib.sha256(("%s:%s" % (seed, media_id)).encode()).hexdigest()[:8]


def webapp_children(svc, post):
    """The carousel children of a post ([] for a single picture or video)."""
    every = svc.webapp["carousel_every"]
    if post.is_video or not every or post.serial % every:
        return []
    count = 2 + post.serial % 3
    return [WebMedia(svc.profile.seed, str(int(post.id) * 10 + k + 1), k == 1) for k in range(count)]


def webapp_files_of(svc, post):
    children = webapp_children(svc, post)
    if children:
        return children
    single = WebMedia(svc.profile.seed, post.id, post.is_video)
    single.tag = post.tag
    return [single]


def webapp_media_url(svc, host, m, size, ext):
    """A signed-looking content-network address with a query string."""
    w, h = size
    root = "http://" + (svc.cfg["cdn_host"] or host)
    folder = "/v/t50.2886-16/" if ext == "mp4" else "/v/t51.2885-15/"
    sig = hashlib.sha256(("%s:%s:%dx%d" % (svc.profile.seed, m.id, w, h)).encode()).hexdigest()
    return ("%s%s%s_%s_%dx%d_n.%s?stp=dst-jpg_e35_p%dx%d&_nc_ht=%s&_nc_cat=10&oh=00_%s&oe=%s"
            % (root, folder, m.id, m.tag, w, h, ext, w, h, host.split(":")[0], sig[:40], sig[40:48].upper()))


def webapp_versions(svc, host, m, sizes, ext):
    """All sizes, in a seeded order that is not largest-first."""
    order = list(sizes)
    media.rng_for("order", svc.profile.seed, m.id, ext).shuffle(order)
    if order[0] == sizes[0]:
        order.append(order.pop(0))
    return [{"url": webapp_media_url(svc, host, m, s, ext), "width": s[0], "height": s[1]} for s in order]


def webapp_media_fields(svc, host, m):
    fields = {"pk": m.id, "media_type": 2 if m.is_video else 1,
              "image_versions2": {"candidates": webapp_versions(svc, host, m, WEBAPP_IMAGE_SIZES, "jpg")},
              "original_width": 1080, "original_height": 1350}
    if m.is_video:
        versions = webapp_versions(svc, host, m, WEBAPP_VIDEO_SIZES, "mp4")
        for v, t in zip(versions, (101, 102, 103)):
            v["type"] = t
        fields["video_versions"] = versions
        fields["video_dash_manifest"] = "<MPD></MPD>"
    return fields


def owner_user(prof):
    return {"pk": prof.owner, "username": prof.name, "full_name": prof.name.title()}


def v1_item(svc, host, pk, code, taken_at, caption, user, files, carousel, product_type, likes, extra=None):
    """A media item in the web app's v1 shape: a single picture or video, or a
    carousel of `files`."""
    item = {"pk": pk, "id": "%s_%s" % (pk, user["pk"]), "code": code,
            "taken_at": taken_at, "caption": {"text": caption} if caption else None,
            "user": dict(user), "like_count": likes}
    if carousel:
        cover = webapp_media_fields(svc, host, files[0])
        item.update({"media_type": 8, "product_type": "carousel_container",
                     "image_versions2": cover["image_versions2"], "carousel_media_count": len(files),
                     "carousel_media": [webapp_media_fields(svc, host, c) for c in files]})
    else:
        item.update(webapp_media_fields(svc, host, files[0]))
        item["pk"] = pk
        item["product_type"] = product_type
    item.update(extra or {})
    return item


def webapp_item(svc, host, post):
    return v1_item(svc, host, post.id, post.code, post.date, post.caption, owner_user(svc.profile),
                   webapp_files_of(svc, post), bool(webapp_children(svc, post)),
                   "clips" if post.is_video else "feed", post.serial * 3 % 101)


def webapp_feed(svc, host, max_id):
    """One page of the REST-style feed after the item max_id ("" = first)."""
    prof = svc.profile
    start = 0
    if max_id:
        post = prof.by_id.get(max_id.split("_")[0])
        start = len(prof.posts) if post is None else prof.posts.index(post) + 1
    page = prof.posts[start:start + svc.webapp["page"]]
    more = start + len(page) < len(prof.posts)
    return {"items": [webapp_item(svc, host, p) for p in page], "num_results": len(page),
            "more_available": more,
            "next_max_id": "%s_%s" % (page[-1].id, prof.owner) if page and more else None,
            "user": {"pk": prof.owner, "username": prof.name}, "status": "ok"}


def webapp_known_files(svc):
    """Every web-app file by id (the foreign post's included); held under the
    lock. Cached per profile and settings: a 2,000-post profile asks often."""
    # The profile itself, not its id(): a rebuilt profile may reuse the old one's address.
    key = (svc.profile, len(svc.profile.posts), svc.webapp["carousel_every"], svc.webapp["shape"])
    if svc.webapp.get("_known_key") != key:
        known = {}
        for post in svc.profile.posts:
            for f in webapp_files_of(svc, post):
                known[f.id] = f
        if svc.webapp["shape"] == "today":
            for f in foreign_files(svc) + webapp_extras(svc).files():
                known[f.id] = f
        svc.webapp["_known"] = known
        svc.webapp["_known_key"] = key
    return svc.webapp["_known"]


def webapp_bytes(svc, path):
    """Bytes of a web-app media path: the largest version carries the file the
    test expects; every smaller one has bytes of its own."""
    m = WEBAPP_MEDIA_RE.match(path.rsplit("/", 1)[-1])
    if not m:
        return None
    media_id, tag, w, h, ext = m.group(1), m.group(2), int(m.group(3)), int(m.group(4)), m.group(5)
    with svc.lock:
        f = webapp_known_files(svc).get(media_id)
        cfg = svc.cfg
    sizes = WEBAPP_VIDEO_SIZES if ext == "mp4" else WEBAPP_IMAGE_SIZES
    if f is None or f.tag != tag or (w, h) not in sizes or (ext == "mp4" and not f.is_video):
        return None
    key = media_id if (w, h) == sizes[0] else "%s@%dx%d" % (media_id, w, h)
    kind = "video" if ext == "mp4" else "picture"
    return file_bytes(cfg["seed"], key, kind, False, cfg["pic_min_kb"], cfg["pic_max_kb"], cfg["video_kb"])


def webapp_expected_files(svc, host, hashes):
    """Every file a full collection should download, in page order."""
    return file_entries(svc, host, svc.profile.posts, hashes)


def file_entries(svc, host, posts, hashes):
    """The files of these posts as a correct collection saves them: the
    largest version of each, carousel children once each."""
    out = []
    for post in posts:
        files, carousel, _ = item_parts(svc, post)
        for f in files:
            sizes, ext = (WEBAPP_VIDEO_SIZES, "mp4") if f.is_video else (WEBAPP_IMAGE_SIZES, "jpg")
            entry = {"post": post.id, "id": f.id, "is_video": f.is_video, "carousel_child": carousel,
                     "caption": post.caption, "taken_at": post.date, "code": post.code, "url": webapp_media_url(svc, host, f, sizes[0], ext)}
            if hashes:
                data = file_bytes(svc.cfg["seed"], f.id, "video" if f.is_video else "picture", False,
                                  svc.cfg["pic_min_kb"], svc.cfg["pic_max_kb"], svc.cfg["video_kb"])
                entry["size"] = len(data)
                entry["sha256"] = hashlib.sha256(data).hexdigest()
            out.append(entry)
    return out


FEED_SCRIPT = r"""
(function () {
  var name = document.body.getAttribute('data-profile');
  var grid = document.getElementById('grid');
  var state = {more: true, next: null, loading: false, wall: false};
  function tile(item) {
    var c = item.image_versions2 && item.image_versions2.candidates;
    var d = document.createElement('div');
    d.className = 'tile';
    var img = document.createElement('div');
    img.className = 'ph';
    img.textContent = (item.media_type === 8 ? '[set] ' : item.media_type === 2 ? '[video] ' : '') + item.code;
    d.appendChild(img);
    if (c && c.length) d.setAttribute('data-src', c[c.length - 1].url);
    grid.appendChild(d);
  }
  function show(page) {
    page.items.forEach(tile);
    state.more = page.more_available;
    state.next = page.next_max_id;
  }
  function wall() {
    state.wall = true;
    var w = document.getElementById('wall');
    w.style.display = 'block';
  }
  function load() {
    if (state.loading || !state.more || state.wall) return;
    state.loading = true;
    fetch('/api/v1/feed/user/' + encodeURIComponent(name) + '/?count=' + PAGE + '&max_id=' +
          encodeURIComponent(state.next || ''), {credentials: 'same-origin', headers: {'X-IG-App-ID': '936619743392459'}})
      .then(function (r) { return r.json().then(function (j) { return {status: r.status, body: j}; }); })
      .then(function (res) {
        state.loading = false;
        if (res.status === 401 || res.body.require_login) { wall(); return; }
        show(res.body);
      }, function () { state.loading = false; });
  }
  var first = document.getElementById('first-page');
  if (first) show(JSON.parse(first.textContent));
  window.addEventListener('scroll', function () {
    if (window.innerHeight + window.scrollY >= document.documentElement.scrollHeight - 400) load();
  });
})();
"""


def feed_profile_page(svc, host, name):
    with svc.lock:
        prof = svc.profile
        if name.lower() != prof.name.lower():
            return Reply(404, error_page(404), kind="profile")
        first = json.dumps(webapp_feed(svc, host, ""), ensure_ascii=False)
        page_size = svc.webapp["page"]
    # "</" may not appear inside a script element.
    first = first.replace("</", "<\\/")
    page = ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<title>%s (@%s) &bull; Instagram photos and videos</title>"
            "<style>body{font-family:sans-serif;margin:0}.tile{height:260px;border-bottom:1px solid #ccc}"
            ".ph{padding:20px}#wall{display:none;position:fixed;top:60px;left:10%%;right:10%%;"
            "background:#fff;border:2px solid #333;padding:20px}</style></head>\n"
            "<body data-profile=\"%s\"><h1>%s</h1><div id=\"grid\"></div>\n"
            "<div id=\"wall\" role=\"dialog\"><p>Log in to see more photos and videos from %s.</p>"
            "<form method=\"post\" action=\"/accounts/login/?next=/%s/\">"
            "<input name=\"username\"><input name=\"password\" type=\"password\">"
            "<button type=\"submit\">Log in</button></form></div>\n"
            "<script type=\"application/json\" id=\"first-page\" data-sjs>%s</script>\n"
            "<script>var PAGE = %d;%s</script>\n</body></html>\n"
            % (name, name, name, name, name, name, first, page_size, FEED_SCRIPT))
    return Reply(200, page.encode(), headers=[("Cache-Control", "private, no-cache, no-store")],
                 kind="profile", compressible=True)


def webapp_login_page(svc, method, params, body):
    target = params.get("next", ["/"])[0]
    if not target.startswith("/") or target.startswith("//"):
        target = "/"  # only pages of this site
    if method == "POST":
        form = urllib.parse.parse_qs(body.decode("utf-8", "replace"))
        if form.get("username", [""])[0].strip() and form.get("password", [""])[0]:
            cookie = "%s=%s; Path=/; HttpOnly; Max-Age=31449600" % (SESSION_COOKIE, webapp_session(svc))
            return Reply(302, b"", headers=[("Location", target), ("Set-Cookie", cookie)], kind="login")
    page = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Login &bull; Instagram</title>"
            "<style>input,button{display:block;font-size:20px;margin:8px;width:300px}</style></head>"
            "<body><form method=\"post\" action=\"/accounts/login/?next=%s\">"
            "<input name=\"username\" id=\"username\" autofocus placeholder=\"Phone number, username or email\">"
            "<input name=\"password\" id=\"password\" type=\"password\" placeholder=\"Password\">"
            "<button type=\"submit\" id=\"login\">Log in</button></form></body></html>\n"
            % urllib.parse.quote(target, safe="/"))
    return Reply(200, page.encode(), kind="login")


def foreign_files(svc):
    """The foreign post's two pictures (a carousel, so that its children must
    be told apart by the post's owner, not their own fields)."""
    seed = svc.profile.seed
    base = 3000000000000000000 + int(hashlib.sha256(("foreign:%s" % seed).encode()).hexdigest(), 16) % 10 ** 17
    return [WebMedia(seed, str(base + k), False) for k in (1, 2)]


def foreign_item(svc, host):
    children = foreign_files(svc)
    post_id = str(int(children[0].id) - 1)
    cover = webapp_media_fields(svc, host, children[0])
    return {"pk": post_id, "id": "%s_%s" % (post_id, FOREIGN_USER["pk"]), "code": "CfOrEiGn001",
            "taken_at": 1480000000, "caption": {"text": "not yours"}, "user": dict(FOREIGN_USER),
            "media_type": 8, "product_type": "carousel_container",
            "image_versions2": cover["image_versions2"], "carousel_media_count": len(children),
            "carousel_media": [webapp_media_fields(svc, host, c) for c in children]}


def timeline_cursor(post):
    return base64.urlsafe_b64encode(("AQC%s" % post.id).encode()).decode().rstrip("=")


def timeline_start(prof, cursor):
    """Index of the post after the cursor (0 without one; the end when unknown)."""
    if not cursor:
        return 0
    try:
        text = base64.urlsafe_b64decode(cursor + "=" * (-len(cursor) % 4)).decode()
    except (ValueError, UnicodeDecodeError):
        return len(prof.posts)
    post = prof.by_id.get(text[3:]) if text.startswith("AQC") else None
    return len(prof.posts) if post is None else prof.posts.index(post) + 1


def timeline_page(svc, host, cursor):
    """One page of the timeline query after the cursor: {"data": {TIMELINE_KEY:
    {"edges", "page_info"}}}. The foreign post rides in the second page (the
    first when there is only one), between two of the profile's own."""
    prof = svc.profile
    size = svc.webapp["page"]
    start = timeline_start(prof, cursor)
    page = prof.posts[start:start + size]
    more = start + len(page) < len(prof.posts)
    edges = [{"node": dict(webapp_item(svc, host, p), __typename="XDTMediaDict"), "cursor": timeline_cursor(p)}
             for p in page]
    foreign_start = size if len(prof.posts) > size else 0
    if start == foreign_start and page:
        edges.insert((len(edges) + 1) // 2, {"node": dict(foreign_item(svc, host), __typename="XDTMediaDict"),
                                            "cursor": timeline_cursor(page[0])})
    info = {"end_cursor": timeline_cursor(page[-1]) if page and more else None, "has_next_page": more,
            "has_previous_page": start > 0, "start_cursor": timeline_cursor(page[0]) if page else None}
    return {"data": {TIMELINE_KEY: {"edges": edges, "page_info": info}},
            "extensions": {"is_final": True}, "status": "ok"}


def relay_wrapper(result, preloader):
    """The first page as the page embeds it: a server-side require call that
    feeds the relay store, the query's result deep inside."""
    entry = ["RelayPrefetchedStreamCache", "next", [],
             [preloader, {"__bbox": {"complete": True, "result": result, "sequence_number": 0}}]]
    return {"require": [["ScheduledServerJS", "handle", None, [{"__bbox": {"require": [entry]}}]]]}


def script_json(obj):
    # "</" may not appear inside a script element.
    return json.dumps(obj, separators=(",", ":")).replace("</", "<\\/")


def json_reply(status, obj, kind):
    body = obj if isinstance(obj, bytes) else json.dumps(obj, separators=(",", ":")).encode()
    return Reply(status, body, "application/json; charset=utf-8", kind=kind, compressible=True)


def login_redirect(path, kind="profile"):
    return Reply(302, b"", headers=[("Location", "/accounts/login/?next=" + urllib.parse.quote(path, safe="/"))],
                 kind=kind)


def csrf_cookie(svc, host):
    cookie = "csrftoken=%s; Path=/; Max-Age=31449600; SameSite=Lax" % svc.profile.token
    if host.split(":")[0].endswith("instagram.com"):
        cookie += "; Domain=.instagram.com"
    return ("Set-Cookie", cookie)


# The pages' scripts: helpers every page shares, then each page's own part.
PAGE_SCRIPT_COMMON = r"""
  var walled = false;
  function cookie(name) {
    var m = document.cookie.match(new RegExp('(?:^|; )' + name + '=([^;]*)'));
    return m ? decodeURIComponent(m[1]) : '';
  }
  // The object under `key` wherever the server put it (the relay store nests it deeply).
  function findKey(v, key, depth) {
    if (!v || typeof v !== 'object' || depth > 64) return null;
    if (v[key] && typeof v[key] === 'object') return v[key];
    var keys = Object.keys(v);
    for (var i = 0; i < keys.length; i++) {
      var found = findKey(v[keys[i]], key, depth + 1);
      if (found) return found;
    }
    return null;
  }
  function embedded(key) {
    var scripts = document.querySelectorAll('script[type="application/json"]');
    for (var i = 0; i < scripts.length; i++) {
      var found = null;
      try { found = findKey(JSON.parse(scripts[i].textContent), key, 0); } catch (e) { found = null; }
      if (found) return found;
    }
    return null;
  }
  function tile(item) {
    var d = document.createElement('div');
    d.className = 'tile';
    d.textContent = (item.media_type === 8 ? '[set] ' : item.media_type === 2 ? '[video] ' : '') + (item.code || item.pk);
    var c = item.image_versions2 && item.image_versions2.candidates;
    if (c && c.length) d.setAttribute('data-src', c[c.length - 1].url);
    return d;
  }
  function wall() {
    walled = true;
    document.getElementById('wall').style.display = 'block';
  }
  function pause(failures) { return Math.min(500 * Math.pow(2, failures), 8000); }
  // A streamed answer is several JSON documents, one per line; the later ones
  // carry the rest of the edges at their "path".
  function documents(text) {
    return text.split('\n').filter(function (l) { return l.trim(); }).map(function (l) { return JSON.parse(l); });
  }
  function ask(docId, name, variables) {
    var form = new URLSearchParams();
    form.set('fb_api_caller_class', 'RelayModern');
    form.set('fb_api_req_friendly_name', name);
    form.set('variables', JSON.stringify(variables));
    form.set('server_timestamps', 'true');
    form.set('doc_id', docId);
    return fetch('/graphql/query', {method: 'POST', credentials: 'same-origin', body: form.toString(),
                                    headers: {'Content-Type': 'application/x-www-form-urlencoded',
                                              'X-CSRFToken': cookie('csrftoken'), 'X-IG-App-ID': APP.appId,
                                              'X-FB-Friendly-Name': name}})
      .then(function (r) { return r.text().then(function (t) { return {status: r.status, text: t}; }); });
  }
  // {wall, docs} of an answer; null for one to ask again (an error page, a refusal).
  function answer(res) {
    var docs;
    try { docs = documents(res.text); } catch (e) { return null; }
    if (res.status === 401 || docs.some(function (d) { return d.require_login; })) return {wall: true, docs: docs};
    return res.status === 200 ? {wall: false, docs: docs} : null;
  }
  // What a page shows besides its own items (more posts, suggestions): asked once the page
  // has loaded, and again a few times when the answer is lost.
  function extras() {
    (APP.extras || []).forEach(function (q) {
      var tries = 0;
      function again() { if (++tries < 5) setTimeout(go, pause(tries)); }
      function go() {
        ask(q.docId, q.name, q.variables).then(function (res) {
          var a = answer(res);
          if (!a) again();
          else if (a.wall) wall();
        }, again);
      }
      go();
    });
  }
  function afterLoad(f) {
    if (document.readyState === 'complete') f();
    else window.addEventListener('load', f);
  }
"""

# The profile's grid and the reels and tagged tabs: pages of a connection, the
# next one asked for when the reader nears the end.
GRID_SCRIPT = r"""
  var grid = document.getElementById('grid');
  var state = {more: false, cursor: null, loading: false, failures: 0};
  // A reels tab's edges hold the item under "media".
  function showEdges(edges) {
    (edges || []).forEach(function (e) { if (e && e.node) grid.appendChild(tile(e.node.media || e.node)); });
  }
  function showPage(conn) {
    showEdges(conn.edges);
    state.more = !!(conn.page_info && conn.page_info.has_next_page);
    state.cursor = conn.page_info ? conn.page_info.end_cursor : null;
  }
  function nearEnd() {
    return window.innerHeight + window.scrollY >= document.documentElement.scrollHeight - 600;
  }
  function load() {
    if (state.loading || !state.more || walled) return;
    state.loading = true;
    var variables = JSON.parse(JSON.stringify(APP.vars));
    variables.after = state.cursor;
    ask(APP.docId, APP.queryName, variables).then(function (res) {
      state.loading = false;
      var a = answer(res);
      if (!a) { failed(); return; }
      if (a.wall) { wall(); return; }
      var page = null;
      a.docs.forEach(function (d) {
        if (d.path && d.data) showEdges(d.data.edges);
        else if (!page) { var c = findKey(d, APP.key, 0); if (c && c.edges) page = c; }
      });
      if (!page) { failed(); return; }
      state.failures = 0;
      showPage(page);
      if (nearEnd()) load(); // a page that does not fill the window asks for the next at once
    }, function () { state.loading = false; failed(); });
  }
  // A failed page is asked again after a pause: a scroll to an end that did not move fires no
  // scroll event, so the reader at the bottom would otherwise wait for nothing.
  function failed() {
    state.failures += 1;
    setTimeout(function () { if (nearEnd()) load(); }, pause(state.failures));
  }
  var first = embedded(APP.key);
  if (first && first.edges) showPage(first);
  window.addEventListener('scroll', function () { if (nearEnd()) load(); }, {passive: true});
  if (nearEnd()) load();
  afterLoad(extras);
"""

# A single post or reel: the item is in the page; more posts and suggestions follow.
POST_SCRIPT = r"""
  var post = embedded(APP.key);
  var holder = document.getElementById('post');
  ((post && post.items) || []).forEach(function (item) { holder.appendChild(tile(item)); });
  afterLoad(extras);
"""

# The story viewer: one item at a time; its Next button or the right arrow key
# moves on, asking for more items on reaching the last one it has, and leaves
# the viewer after the last item.
STORY_SCRIPT = r"""
  var view = document.getElementById('story');
  var st = {items: [], total: 0, index: -1, more: false, loading: false, pending: 0, failures: 0};
  function reelOf(m) { return m && m.reels_media && m.reels_media[0] ? m.reels_media[0] : null; }
  function take(reel) {
    var before = st.items.length;
    (reel.items || []).forEach(function (item) { st.items.push(item); });
    st.total = reel.media_ids ? reel.media_ids.length : (reel.media_count || st.items.length);
    // An answer that brings nothing new ends the reel: there is nothing to wait for.
    st.more = st.items.length < st.total && (before === 0 || st.items.length > before);
  }
  function show(i, push) {
    st.index = i;
    var item = st.items[i];
    view.textContent = '';
    view.appendChild(tile(item));
    view.setAttribute('data-pk', String(item.pk));
    document.getElementById('count').textContent = (i + 1) + ' / ' + st.total;
    if (push) history.pushState({pk: String(item.pk)}, '', APP.base + encodeURIComponent(item.pk) + '/');
    if (i === st.items.length - 1 && st.more) loadMore();
  }
  function leave() { location.assign(APP.leave); }
  function next() {
    if (walled) return;
    if (st.index + 1 < st.items.length) show(st.index + 1, true);
    else if (st.more) { st.pending += 1; loadMore(); }
    else leave();
  }
  // Presses that came while the next items were on their way.
  function catchUp() {
    while (st.pending > 0 && st.index + 1 < st.items.length) { st.pending -= 1; show(st.index + 1, true); }
    if (st.pending > 0 && !st.more) { st.pending = 0; leave(); }
  }
  function loadMore() {
    if (st.loading || !st.more || walled) return;
    st.loading = true;
    var last = st.items[st.items.length - 1];
    ask(APP.docId, APP.queryName, {reel_ids: [APP.reelId], after: String(last.pk), first: APP.page})
      .then(function (res) {
        st.loading = false;
        var a = answer(res);
        if (a && a.wall) { wall(); return; }
        var reel = null;
        if (a) a.docs.forEach(function (d) { reel = reel || reelOf(findKey(d, APP.key, 0)); });
        if (!reel) { failed(); return; }
        st.failures = 0;
        take(reel);
        catchUp();
      }, function () { st.loading = false; failed(); });
  }
  function failed() {
    st.failures += 1;
    setTimeout(loadMore, pause(st.failures));
  }
  var firstReel = reelOf(embedded(APP.key));
  if (firstReel) take(firstReel);
  if (st.items.length) show(0, false);
  else view.textContent = 'No stories';
  document.getElementById('next').addEventListener('click', function (e) { e.preventDefault(); next(); });
  document.addEventListener('keydown', function (e) {
    if (e.key === 'ArrowRight' || e.keyCode === 39) { e.preventDefault(); next(); }
  });
"""


def page_script(part):
    return "\n(function () {\n  'use strict';" + PAGE_SCRIPT_COMMON + part + "})();\n"


TODAY_SCRIPT = page_script(GRID_SCRIPT)


def today_profile_page(svc, host, name, headers):
    with svc.lock:
        prof = svc.profile
        if name.lower() != prof.name.lower():
            return Reply(404, error_page(404), kind="profile")
        if not webapp_logged_in(svc, headers):
            return login_redirect("/%s/" % name)
        # Page 1 is the profile page itself: a limit there leaves nothing collected.
        refused = timeline_fault(svc, 1)
        if refused is not None:
            refused.kind = "profile"
            return refused
        first = renamed_keys(svc, script_json(relay_wrapper(timeline_page(svc, host, ""),
                                          "adp_PolarisProfilePostsQueryRelayPreloader_%s" % prof.owner)))
        stated = faults(svc).get("stated_posts", -1)
        site = script_json({"require": [["ScheduledServerJS", "handle", None, [{"__bbox": {"define": [
            ["LSD", [], {"token": prof.token[:22]}, 323],
            ["PolarisViewer", [], {"username": "viewer"}, 1],
            ["PolarisProfileUser", [], {"pk": prof.owner, "username": prof.name, "full_name": prof.name.title(),
                                         "media_count": stated if stated >= 0 else len(prof.posts)}, 2]]}}]]]})
        page_size = svc.webapp["page"]
        variables = {"after": None, "before": None,
                     "data": {"count": page_size, "include_relationship_info": True,
                              "latest_besties_reel_media": True, "latest_reel_media": True},
                     "first": page_size, "last": None, "username": prof.name,
                     "__relay_internal__pv__PolarisFeedShareMenurelayprovider": False}
        app = script_json({"profile": prof.name, "page": page_size, "docId": TIMELINE_DOC_ID,
                           "queryName": TIMELINE_QUERY_NAME, "key": TIMELINE_KEY, "appId": APP_ID,
                           "vars": variables})
        shown = html.escape(prof.name)
    page = ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<title>%s (@%s) &bull; Instagram photos and videos</title>"
            "<style>body{font-family:sans-serif;margin:0}.tile{height:260px;border-bottom:1px solid #ccc;"
            "padding:20px}#wall{display:none;position:fixed;top:60px;left:10%%;right:10%%;"
            "background:#fff;border:2px solid #333;padding:20px}</style>\n"
            "<script type=\"application/json\" data-content-len=\"%d\" data-sjs>%s</script>\n"
            "</head>\n<body><h1>%s</h1><div id=\"grid\"></div>\n"
            "<div id=\"wall\" role=\"dialog\"><p>Log in to see more photos and videos from %s.</p>"
            "<form method=\"post\" action=\"/accounts/login/?next=/%s/\">"
            "<input name=\"username\"><input name=\"password\" type=\"password\">"
            "<button type=\"submit\">Log in</button></form></div>\n"
            "<script type=\"application/json\" data-content-len=\"%d\" data-sjs>%s</script>\n"
            "<script>var APP = %s;%s</script>\n%s</body></html>\n"
            % (shown, shown, len(site), site, shown, shown, urllib.parse.quote(prof.name),
               len(first), first, app, TODAY_SCRIPT,
               "<iframe src=\"http://localhost:%s/frame/\"></iframe>\n" % host.rsplit(":", 1)[-1]
               if faults(svc).get("iframe") else ""))
    return Reply(200, page.encode(), headers=[("Cache-Control", "private, no-cache, no-store"),
                                              csrf_cookie(svc, host)],
                 kind="profile", compressible=True)


def faults(svc):
    return svc.webapp.get("faults") or {}


def timeline_fault(svc, number):
    """The refusal of timeline page `number` under a fault option, or None."""
    f = faults(svc)
    if number == f.get("lost_page"):
        return json_reply(500, {"message": "internal error", "status": "fail"}, "graphql")
    if number == f.get("limit_page"):
        retry = [("Retry-After", str(f["retry_after"]))]
        if f["limit_status"] == 429:
            return Reply(429, b'{"message":"rate limited","status":"fail"}', "application/json",
                         headers=retry, kind="graphql")
        return Reply(401, b'{"message":"Please wait a few minutes before you try again.","status":"fail"}',
                     "application/json", headers=retry, kind="graphql")
    return None


def renamed_keys(svc, text):
    """The item shape after the change --webapp-renamed-keys plays."""
    if not faults(svc).get("renamed_keys"):
        return text
    return text.replace('"image_versions2"', '"image_versions_v3"').replace('"video_versions"', '"video_versions_v3"')


IFRAME_PAGE = """<!DOCTYPE html><html><body><p>ad</p><script>
fetch('/frame/items.json').then(function (r) { return r.text(); }).then(function (t) {
  parent.postMessage(t, '*');
  parent.postMessage('json:' + t, '*');
});
</script></body></html>
"""


def iframe_items(svc, host):
    """Item-shaped JSON of the other origin's frame: items on its own host."""
    item = {"pk": "990001", "id": "990001_1", "code": "FRAMEITEM", "media_type": 1, "taken_at": 1700000000,
            "user": {"username": svc.profile.name},
            "image_versions2": {"candidates": [{"url": "http://%s/v/frame.jpg" % host, "width": 1080,
                                                "height": 1080}]}}
    return {"data": {TIMELINE_KEY: {"edges": [{"node": item, "cursor": "x"}],
                                    "page_info": {"has_next_page": False, "end_cursor": None}}}}


def graphql_query(svc, host, method, body, headers):
    """POST /graphql/query: the timeline query of the profile page's script."""
    if method != "POST":
        return Reply(405, error_page(405), kind="graphql")
    late = 0
    with svc.lock:
        if not webapp_logged_in(svc, headers):
            return json_reply(401, LOGIN_WALL, "graphql")
        if svc.cfg["csrf_check"] and headers.get("X-CSRFToken", "") != svc.profile.token:
            return json_reply(403, {"message": "CSRF token missing or incorrect", "status": "fail"}, "graphql")
        form = urllib.parse.parse_qs(body.decode("utf-8", "replace"))
        try:
            variables = json.loads(form.get("variables", [""])[0])
            if not isinstance(variables, dict):
                raise ValueError("variables")
        except ValueError:
            return json_reply(400, {"message": "invalid request", "errors": [
                {"message": "execution error", "severity": "CRITICAL"}], "status": "fail"}, "graphql")
        doc_id = form.get("doc_id", [""])[0]
        if doc_id != TIMELINE_DOC_ID:
            answer = other_query(svc, host, doc_id, variables) if svc.webapp["shape"] == "today" else None
            if answer is None:
                return json_reply(200, {"errors": [{"message": "execution error", "code": 1675002,
                                                    "summary": "Incorrect Query", "severity": "CRITICAL"}],
                                        "data": None, "status": "ok"}, "graphql")
        elif str(variables.get("username", "")).lower() != svc.profile.name.lower():
            answer = {"data": {TIMELINE_KEY: None}, "errors": [{"message": "execution error", "code": 4630001,
                                                               "summary": "Media not found"}], "status": "ok"}
            return json_reply(200, answer, "graphql")
        else:
            answer = timeline_page(svc, host, variables.get("after") or "")
            number = timeline_start(svc.profile, variables.get("after") or "") // svc.webapp["page"] + 1
            fault = timeline_fault(svc, number)
            if fault is not None:
                return fault
            late = faults(svc).get("late_seconds", 0) if number == faults(svc).get("late_page") else 0
        stream = svc.webapp["stream"]
    if late:
        svc.stop.wait(late)
    # Streamed: the first half of a connection's edges, then the rest as a deferred part.
    key = next(iter(answer.get("data") or {}), None)
    conn = (answer.get("data") or {}).get(key)
    if not stream or not isinstance(conn, dict) or "edges" not in conn:
        if faults(svc).get("renamed_keys"):
            return json_reply(200, renamed_keys(svc, json.dumps(answer)).encode(), "graphql")
        return json_reply(200, answer, "graphql")
    half = len(conn["edges"]) // 2
    first = {"data": {key: {"edges": conn["edges"][:half], "page_info": conn["page_info"]}},
             "extensions": {"is_final": False}}
    rest = {"label": QUERY_NAMES.get(doc_id, TIMELINE_QUERY_NAME) + "$defer$edges", "path": [key],
            "data": {"edges": conn["edges"][half:]}, "extensions": {"is_final": True}}
    text = json.dumps(first, separators=(",", ":")) + "\n" + json.dumps(rest, separators=(",", ":"))
    return json_reply(200, renamed_keys(svc, text).encode(), "graphql")


# ------------------------------------------------ the web app's other pages ----
# Beyond the profile's grid the web app shows single posts and reels, the reels
# and tagged tabs, and the story viewer (current stories and highlights). They
# carry the same v1 items as the grid, and every file they name is served.

FRIENDS = ({"pk": "5550011", "username": "friend.one", "full_name": "Friend One"},
           {"pk": "5550012", "username": "friend.two", "full_name": "Friend Two"})
SUGGESTED_USER = {"pk": "5550021", "username": "suggested.user", "full_name": "Suggested User"}
# The "/" in the first title is a character no folder name may hold.
HIGHLIGHTS = (("17900000000000001", "Summer/Trip", 4), ("17900000000000002", "旅行", 3))
STORY_PAGE = 2  # story items per answer, as the viewer asks for them
MORE_POSTS = 6  # "more posts from NAME" under a post
SHORTCODE_KEY = "xdt_api__v1__media__shortcode__web_info"
REELS_KEY = "xdt_api__v1__clips__user__connection_v2"
TAGGED_KEY = "xdt_api__v1__usertags__user_feed_connection"
REELS_MEDIA_KEY = "xdt_api__v1__feed__reels_media"
CHAINING_KEY = "xdt_api__v1__discover__chaining"
# The pages' queries: (doc_id, friendly name).
REELS_QUERY = ("8526372674115715", "PolarisProfileReelsTabContentQuery_connection")
TAGGED_QUERY = ("7289408964443685", "PolarisProfileTaggedTabContentQuery_connection")
STORIES_QUERY = ("8481088891928753", "PolarisStoriesV3ReelPageGalleryPaginationQuery")
MORE_POSTS_QUERY = ("9310670392322965", "PolarisPostMoreFromUserQuery")
CHAINING_QUERY = ("7803498539768460", "PolarisPostRelatedMediaGridQuery")
QUERY_NAMES = dict((REELS_QUERY, TAGGED_QUERY, STORIES_QUERY, MORE_POSTS_QUERY, CHAINING_QUERY))
EXTRA_KINDS = ("reel", "tagged", "story", "highlight", "suggested")
CODE_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"


class WebPost:
    """An item of the web app outside the profile's grid: a reel, a tagged
    post, a story or highlight item, a suggestion."""

    def __init__(self, seed, kind, n, user, taken_at, caption="", is_video=False, children=0,
                 product_type="feed", extra=None):
        # Ids of their own range (the grid's are 14..., its children 14...0k); children
        # stay below 2**64.
        self.id = str(1500000000000000000 + EXTRA_KINDS.index(kind) * 10 ** 16 + (seed % 100000) * 10 ** 9
                      + n * 1000)
        rng = media.rng_for("webpost", seed, kind, n)
        self.code = "CDSHX"[EXTRA_KINDS.index(kind)] + "".join(rng.choice(CODE_ALPHABET) for _ in range(10))
        self.user = user
        self.date = taken_at
        self.caption = caption
        self.product_type = product_type
        self.extra = extra or {}
        self.carousel = children > 0
        self.files = ([WebMedia(seed, str(int(self.id) * 10 + k + 1), k == 1) for k in range(children)]
                      if children else [WebMedia(seed, self.id, is_video)])


class Extras:
    """The profile's reels, tagged posts, stories and highlights, and the one
    suggested item of another user the pages show beside them."""

    def __init__(self, svc):
        prof, w = svc.profile, svc.webapp
        seed, owner = prof.seed, owner_user(prof)
        self.reels = [WebPost(seed, "reel", n, owner, 1490000000 + n * 3600, "Reel %d" % n, True,
                              product_type="clips") for n in range(w["reels"], 0, -1)]
        count = w["tagged"]
        self.tagged = []
        for n in range(count, 0, -1):
            tag = {"usertags": {"in": [{"user": {"pk": prof.owner, "username": prof.name},
                                        "position": [0.5, 0.5]}]}}
            self.tagged.append(WebPost(seed, "tagged", n, FRIENDS[n % 2], 1485000000 + n * 3600,
                                       "With @%s %d" % (prof.name, n), n % 5 == 4,
                                       children=3 if n == min(3, count) else 0, extra=tag))
        # Current stories, oldest first, all within the last day.
        count = w["stories"]
        step = max(1, min(3600, 80000 // max(count, 1)))
        self.stories = []
        for n in range(1, count + 1):
            taken = w["started"] - (count - n + 1) * step
            self.stories.append(WebPost(seed, "story", n, owner, taken, is_video=n % 2 == 0, product_type="story",
                                        extra={"expiring_at": taken + 86400}))
        self.highlights = []
        for h, (hid, title, size) in enumerate(HIGHLIGHTS):
            items = [WebPost(seed, "highlight", h * 100 + n, owner, 1470000000 + h * 86400 + n * 600,
                             is_video=n == 2, product_type="story") for n in range(1, size + 1)]
            self.highlights.append((hid, title, items))
        self.suggested = WebPost(seed, "suggested", 1, SUGGESTED_USER, 1480000000, "You may like this")

    def highlight(self, hid):
        return next((h for h in self.highlights if h[0] == hid), None)

    def files(self):
        items = self.reels + self.tagged + self.stories + [self.suggested]
        items += [p for _, _, members in self.highlights for p in members]
        return [f for p in items for f in p.files]


def webapp_extras(svc):
    """The Extras of the current profile and settings (under the lock)."""
    w = svc.webapp
    key = (svc.profile, w["reels"], w["tagged"], w["stories"])
    if w.get("_extras_key") != key:
        w["_extras"] = Extras(svc)
        w["_extras_key"] = key
    return w["_extras"]


def item_parts(svc, post):
    """(files, carousel?, owner) of a grid post or a WebPost."""
    if isinstance(post, WebPost):
        return post.files, post.carousel, post.user
    return webapp_files_of(svc, post), bool(webapp_children(svc, post)), owner_user(svc.profile)


def any_item(svc, host, post):
    if not isinstance(post, WebPost):
        return webapp_item(svc, host, post)
    return v1_item(svc, host, post.id, post.code, post.date, post.caption, post.user, post.files, post.carousel,
                   post.product_type, int(post.id) // 1000 % 101, post.extra)


def find_post(svc, code):
    """The grid post, reel or tagged post with this code, or None."""
    for post in svc.profile.posts:
        if post.code == code:
            return post
    ex = webapp_extras(svc)
    return next((p for p in ex.reels + ex.tagged if p.code == code), None)


def more_posts(svc, post):
    """What the page shows under a post: other items of its owner."""
    ex = webapp_extras(svc)
    owner = item_parts(svc, post)[2]["username"]
    others = [p for p in svc.profile.posts + ex.reels + ex.tagged
              if p.code != post.code and item_parts(svc, p)[2]["username"] == owner]
    return others[:MORE_POSTS]


def best_url(svc, host, f):
    sizes, ext = (WEBAPP_VIDEO_SIZES, "mp4") if f.is_video else (WEBAPP_IMAGE_SIZES, "jpg")
    return webapp_media_url(svc, host, f, sizes[0], ext)


def connection(items, cursor, size, node_of):
    """One page of a cursor connection over `items`: {"edges", "page_info"}."""
    start = 0
    if cursor:
        try:
            text = base64.urlsafe_b64decode(cursor + "=" * (-len(cursor) % 4)).decode()
        except (ValueError, UnicodeDecodeError):
            text = ""
        ids = [p.id for p in items]
        start = ids.index(text[3:]) + 1 if text.startswith("AQC") and text[3:] in ids else len(items)
    page = items[start:start + size]
    more = start + len(page) < len(items)
    edges = [{"node": node_of(p), "cursor": timeline_cursor(p)} for p in page]
    info = {"end_cursor": timeline_cursor(page[-1]) if page and more else None, "has_next_page": more,
            "has_previous_page": start > 0, "start_cursor": timeline_cursor(page[0]) if page else None}
    return {"edges": edges, "page_info": info}


def tab_answer(svc, host, tab, cursor):
    """A page of the reels or tagged tab, as the query answers it."""
    ex = webapp_extras(svc)
    size = svc.webapp["tab_page"]
    if tab == "reels":
        conn = connection(ex.reels, cursor, size, lambda p: {"media": dict(any_item(svc, host, p),
                                                                           __typename="XDTMediaDict"),
                                                              "__typename": "XDTClipsItem"})
        key = REELS_KEY
    else:
        conn = connection(ex.tagged, cursor, size, lambda p: dict(any_item(svc, host, p), __typename="XDTMediaDict"))
        key = TAGGED_KEY
    return {"data": {key: conn}, "extensions": {"is_final": True}, "status": "ok"}


def reel_answer(svc, host, reel_id, after):
    """The story viewer's items after the item `after` ("" = the first ones),
    or None for an unknown reel."""
    prof, ex = svc.profile, webapp_extras(svc)
    reel = {"id": reel_id}
    if reel_id == prof.owner:
        items = ex.stories
    elif reel_id.startswith("highlight:") and ex.highlight(reel_id[len("highlight:"):]):
        _, title, items = ex.highlight(reel_id[len("highlight:"):])
        reel["title"] = title
    else:
        return None
    ids = [p.id for p in items]
    start = 0 if not after else ids.index(after) + 1 if after in ids else len(items)
    reel.update({"user": owner_user(prof), "media_count": len(items), "media_ids": ids,
                 "items": [any_item(svc, host, p) for p in items[start:start + STORY_PAGE]]})
    return {"data": {REELS_MEDIA_KEY: {"reels_media": [reel]}}, "extensions": {"is_final": True}, "status": "ok"}


def chaining_answer(svc, host):
    return {"data": {CHAINING_KEY: {"items": [any_item(svc, host, webapp_extras(svc).suggested)],
                                    "more_available": False, "num_results": 1}},
            "extensions": {"is_final": True}, "status": "ok"}


def more_posts_answer(svc, host, post):
    edges = [{"node": dict(any_item(svc, host, p), __typename="XDTMediaDict"), "cursor": timeline_cursor(p)}
             for p in more_posts(svc, post)]
    info = {"end_cursor": None, "has_next_page": False, "has_previous_page": False, "start_cursor": None}
    return {"data": {TIMELINE_KEY: {"edges": edges, "page_info": info}},
            "extensions": {"is_final": True}, "status": "ok"}


def query_of(query, variables):
    return {"docId": query[0], "name": query[1], "variables": variables}


PAGE_STYLE = ("body{font-family:sans-serif;margin:0}.tile{height:260px;border-bottom:1px solid #ccc;padding:20px}"
              "#wall{display:none;position:fixed;top:60px;left:10%;right:10%;background:#fff;"
              "border:2px solid #333;padding:20px}#viewer{position:fixed;inset:0;background:#111;color:#eee}"
              "#viewer .tile{height:60vh}#next{position:absolute;right:20px;top:45%;font-size:40px;width:80px}"
              "#count{position:absolute;left:20px;top:20px}")


def webapp_page(svc, host, kind, path, title, body, first, app, script):
    """A page of the web app: its first data in a data-sjs script, its own
    script, and the login wall its queries may raise."""
    app = dict(app, appId=APP_ID)
    data = script_json(first)
    page = ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>%s &bull; Instagram</title>"
            "<style>%s</style>\n</head>\n<body>%s\n"
            "<div id=\"wall\" role=\"dialog\"><p>Log in to continue.</p>"
            "<form method=\"post\" action=\"/accounts/login/?next=%s\">"
            "<input name=\"username\"><input name=\"password\" type=\"password\">"
            "<button type=\"submit\">Log in</button></form></div>\n"
            "<script type=\"application/json\" data-content-len=\"%d\" data-sjs>%s</script>\n"
            "<script>var APP = %s;%s</script>\n</body></html>\n"
            % (html.escape(title), PAGE_STYLE, body, urllib.parse.quote(path, safe="/"), len(data), data,
               script_json(app), page_script(script)))
    return Reply(200, page.encode(), headers=[("Cache-Control", "private, no-cache, no-store"),
                                              csrf_cookie(svc, host)], kind=kind, compressible=True)


def post_page(svc, host, path, code):
    post = find_post(svc, code)
    if post is None:
        return Reply(404, error_page(404), kind="post")
    owner = item_parts(svc, post)[2]
    result = {"data": {SHORTCODE_KEY: {"items": [any_item(svc, host, post)], "num_results": 1,
                                       "more_available": False}},
              "extensions": {"is_final": True}}
    first = relay_wrapper(result, "adp_PolarisPostRootQueryRelayPreloader_%s" % post.id)
    extras = [query_of(MORE_POSTS_QUERY, {"username": owner["username"], "shortcode": post.code,
                                          "first": MORE_POSTS}),
              query_of(CHAINING_QUERY, {"media_id": post.id, "surface": "post_page"})]
    name = html.escape(owner["username"])
    body = ("<h1>%s</h1><div id=\"post\"></div><h2>More posts from %s</h2><div id=\"more\"></div>"
            % (name, name))
    return webapp_page(svc, host, "post", path, "%s on Instagram" % owner["username"], body, first,
                       {"key": SHORTCODE_KEY, "code": post.code, "extras": extras}, POST_SCRIPT)


def tab_page(svc, host, path, tab):
    prof = svc.profile
    query, key = (REELS_QUERY, REELS_KEY) if tab == "reels" else (TAGGED_QUERY, TAGGED_KEY)
    size = svc.webapp["tab_page"]
    first = relay_wrapper(tab_answer(svc, host, tab, ""), "adp_%sRelayPreloader_%s" % (query[1], prof.owner))
    variables = {"after": None, "before": None, "first": size, "last": None, "username": prof.name,
                 "data": {"page_size": size, "target_user_id": prof.owner, "include_feed_video": True}}
    app = {"profile": prof.name, "page": size, "docId": query[0], "queryName": query[1], "key": key,
           "vars": variables, "extras": [query_of(CHAINING_QUERY, {"media_id": None, "surface": tab})]}
    name = html.escape(prof.name)
    body = "<h1>%s</h1><h2>%s</h2><div id=\"grid\"></div>" % (name, "Reels" if tab == "reels" else "Tagged")
    return webapp_page(svc, host, tab, path, "%s (@%s) %s" % (prof.name, prof.name, tab), body, first, app,
                       GRID_SCRIPT)


def story_page(svc, host, path, reel_id, base, leave, kind):
    prof = svc.profile
    result = reel_answer(svc, host, reel_id, "")
    first = relay_wrapper(result, "adp_PolarisStoriesV3ReelPageStandaloneQueryRelayPreloader_%s" % reel_id)
    app = {"profile": prof.name, "reelId": reel_id, "page": STORY_PAGE, "docId": STORIES_QUERY[0],
           "queryName": STORIES_QUERY[1], "key": REELS_MEDIA_KEY, "base": base, "leave": leave}
    reel = result["data"][REELS_MEDIA_KEY]["reels_media"][0]
    body = ("<div id=\"viewer\" role=\"dialog\"><h1>%s</h1><span id=\"count\"></span><div id=\"story\"></div>"
            "<button type=\"button\" id=\"next\" aria-label=\"Next\">&#8250;</button></div>"
            % html.escape(reel.get("title", prof.name)))
    return webapp_page(svc, host, kind, path, "Stories \u2022 %s" % prof.name, body, first, app, STORY_SCRIPT)


PAGE_ROUTES = (
    (re.compile(r"^/(?:p|reel)/([^/]+)/?$"), "post"),
    (re.compile(r"^/stories/highlights/(\d+)(?:/(\d+))?/?$"), "highlight"),
    (re.compile(r"^/stories/([^/]+)(?:/(\d+))?/?$"), "stories"),
    (re.compile(r"^/([^/]+)/(reels|tagged)/?$"), "tab"),
)


def other_page(svc, host, path, headers):
    """A post, tab or story page of today's web app, or None for another path.
    Same rule as the profile page: an unknown name, code or id is 404 to
    anyone; a known one needs the session."""
    for pattern, kind in PAGE_ROUTES:
        m = pattern.match(path)
        if m:
            break
    else:
        return None
    with svc.lock:
        prof, ex = svc.profile, webapp_extras(svc)
        arg = urllib.parse.unquote(m.group(1))
        if kind == "post":
            known = find_post(svc, arg) is not None
        elif kind == "highlight":
            h = ex.highlight(arg)
            known = h is not None and (not m.group(2) or m.group(2) in [p.id for p in h[2]])
        else:
            known = arg.lower() == prof.name.lower()
            if kind == "stories" and m.group(2):
                known = known and m.group(2) in [p.id for p in ex.stories]
        page_kind = m.group(2) if kind == "tab" else kind
        if not known:
            return Reply(404, error_page(404), kind=page_kind)
        if not webapp_logged_in(svc, headers):
            return login_redirect(path, page_kind)
        if kind == "post":
            return post_page(svc, host, path, arg)
        if kind == "tab":
            return tab_page(svc, host, path, m.group(2))
        if kind == "highlight":
            return story_page(svc, host, path, "highlight:" + arg, "/stories/highlights/%s/" % arg,
                              "/%s/" % prof.name, "highlight")
        return story_page(svc, host, path, prof.owner, "/stories/%s/" % prof.name, "/", "stories")


HOME_PAGE = ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Instagram</title></head>"
             "<body><h1>Instagram</h1><p>Home</p></body></html>\n").encode()


def kind_listing(svc, kind):
    """(the items a page kind must yield, the items it shows beside them), or
    None for an unknown kind (under the lock)."""
    ex = webapp_extras(svc)
    what, _, arg = kind.partition(":")
    if what in ("reels", "tagged") and not arg:
        return (ex.reels if what == "reels" else ex.tagged), [ex.suggested]
    if what == "stories" and not arg:
        return ex.stories, []
    if what == "highlight" and ex.highlight(arg):
        return ex.highlight(arg)[2], []
    if what == "post" and find_post(svc, arg):
        post = find_post(svc, arg)
        return [post], more_posts(svc, post) + [ex.suggested]
    return None


def other_query(svc, host, doc_id, variables):
    """The answer to one of the other pages' queries, or None for another doc_id
    (under the lock)."""
    prof = svc.profile
    not_found = {"errors": [{"message": "execution error", "code": 4630001, "summary": "Media not found"}],
                 "status": "ok"}
    who = str(variables.get("username") or "").lower()
    ids = (str(variables.get("user_id") or ""), str((variables.get("data") or {}).get("target_user_id") or ""))
    mine = who == prof.name.lower() or prof.owner in ids
    if doc_id in (REELS_QUERY[0], TAGGED_QUERY[0]):
        tab = "reels" if doc_id == REELS_QUERY[0] else "tagged"
        if not mine:
            return dict(not_found, data={REELS_KEY if tab == "reels" else TAGGED_KEY: None})
        return tab_answer(svc, host, tab, variables.get("after") or "")
    if doc_id == STORIES_QUERY[0]:
        reel_ids = variables.get("reel_ids") or [""]
        answer = reel_answer(svc, host, str(reel_ids[0]), str(variables.get("after") or ""))
        return answer or dict(not_found, data={REELS_MEDIA_KEY: None})
    if doc_id == MORE_POSTS_QUERY[0]:
        post = find_post(svc, str(variables.get("shortcode") or ""))
        if post is None:
            return dict(not_found, data={TIMELINE_KEY: None})
        return more_posts_answer(svc, host, post)
    if doc_id == CHAINING_QUERY[0]:
        return chaining_answer(svc, host)
    return None


def webapp_route(svc, method, host, path, params, body, headers):
    """The web app's answer to a request, or None for the classic routes."""
    today = svc.webapp["shape"] == "today"
    if path.rstrip("/") == "/accounts/login":
        return webapp_login_page(svc, method, params, body)
    if faults(svc).get("check") and method in ("GET", "HEAD"):
        if path.startswith("/challenge/"):
            return Reply(200, b"<html><body><p>Confirm it's you</p></body></html>", kind="challenge")
        if not path.startswith("/v/"):
            return Reply(302, b"", headers=[("Location", "/challenge/?next=" + urllib.parse.quote(path, safe="/"))],
                         kind="profile")
    if faults(svc).get("iframe") and path == "/frame/":
        return Reply(200, IFRAME_PAGE.encode(), kind="frame")
    if faults(svc).get("iframe") and path == "/frame/items.json":
        return Reply(200, json.dumps(iframe_items(svc, host)).encode(), "application/json", kind="frame")
    if today and path.rstrip("/") == "/graphql/query":
        return graphql_query(svc, host, method, body, headers)
    m = re.match(r"^/api/v1/feed/user/([^/]+)/?$", path)
    if m:
        with svc.lock:
            if urllib.parse.unquote(m.group(1)).lower() != svc.profile.name.lower():
                return Reply(404, b'{"message":"User not found","status":"fail"}', "application/json",
                             kind="feed")
            max_id = params.get("max_id", [""])[0]
            if max_id and not webapp_logged_in(svc, headers):
                return Reply(401, LOGIN_WALL, "application/json", kind="feed")
            page = webapp_feed(svc, host, max_id)
        return Reply(200, json.dumps(page).encode(), "application/json; charset=utf-8", kind="feed",
                     compressible=True)
    if today and method in ("GET", "HEAD"):
        if path == "/":
            return Reply(200, HOME_PAGE, kind="home")
        reply = other_page(svc, host, path, headers)
        if reply is not None:
            return reply
    if path.startswith("/v/"):
        data = webapp_bytes(svc, path)
        if data is None:
            return Reply(404, error_page(404), kind="picture")
        mp4 = path.endswith(".mp4")
        return Reply(200, data, "video/mp4" if mp4 else "image/jpeg", kind="video" if mp4 else "picture")
    m = re.match(r"^/([^/.]+)/?$", path)
    if m and method in ("GET", "HEAD") and not path.startswith("/gv"):
        name = urllib.parse.unquote(m.group(1))
        return today_profile_page(svc, host, name, headers) if today else feed_profile_page(svc, host, name)
    return None


# ------------------------------------------------- configuration exchange ----

def wrap(text, width=64):
    return "\r\n".join(text[i:i + width] for i in range(0, len(text), width))


def config_payload_text(svc, host):
    entries = svc.settings()["config_entries"]
    plain = CFG_SEPARATOR.join("http://%s/gv/%s/e%d.htm" % (host, CFG_PLACEHOLDER, i)
                               for i in range(len(entries)))
    return xor_escape_encode(plain)


def config_stage1(svc, host):
    if svc.settings()["config_mode"] == "inline":
        section = wrap(config_payload_text(svc, host))
    else:
        section = "http://%s/gv/list.txt" % host
    page = "<html><body>\r\n%s%s%s\r\n</body></html>\r\n" % (CFG_SECTION[0], section, CFG_SECTION[1])
    return Reply(200, page.encode(), kind="config", compressible=True)


def config_payload(svc, host):
    return Reply(200, (wrap(config_payload_text(svc, host)) + "\r\n").encode(), "text/plain; charset=utf-8",
                 kind="config", compressible=True)


def config_entry(svc, host, index, edition):
    cfg = svc.settings()
    entries = cfg["config_entries"]
    kind = entries[index] if 0 <= index < len(entries) else "notfound"
    if kind == "notfound":
        return Reply(404, error_page(404), kind="config")
    if kind == "reset":
        r = Reply(200, b"", kind="config")
        r.force_fault = "reset"
        return r
    update = cfg["update_url"] or "http://%s/gv/update.htm" % host
    fields = [cfg["version"], update, edition, "20170208", "1", "0", ""]
    if kind == "fields6":
        fields = fields[:6]
    elif kind == "fields8":
        fields = fields + ["extra"]
    parts = ["<html><body>", "%s%s%s" % (CFG_RECORD[0], "|".join(fields), CFG_RECORD[1])]
    if kind != "nonotice":
        parts.append("%s欢迎使用 Gramvista。\\\n祝您使用愉快！%s" % CFG_NOTICE)
    if kind != "nosites":
        parts.append("%s%s%s" % (CFG_SITES[0], "|".join(cfg["site_names"]), CFG_SITES[1]))
    parts.append("</body></html>")
    return Reply(200, "\n".join(parts).encode(), kind="config", compressible=True)


# ---------------------------------------------------------------- admin ----

def admin(svc, method, host, path, params, body):
    def one(name, default=None):
        return params.get(name, [default])[0]

    def ok(obj, status=200):
        r = Reply(status, (json.dumps(obj, ensure_ascii=False, indent=1) + "\n").encode(),
                  "application/json; charset=utf-8", kind="admin")
        return r

    name = path[len("/__admin/"):].rstrip("/")
    # Addresses in answers use the host the pages were asked for; through the
    # proxy that is another host than the admin request's own.
    host = one("host", host)
    try:
        if name == "requests":
            since = int(one("since", "0"))
            kind = one("kind")
            with svc.lock:
                items = [e for e in svc.log if e["seq"] > since and (kind is None or e["kind"] == kind)]
                if one("clear") in ("1", "true"):
                    svc.log = []
            return ok(items)
        if name == "reset":
            with svc.lock:
                svc.reset_counters()
            return ok({"reset": True})
        if name == "stats":
            with svc.lock:
                return ok({"requests": svc.seq, "kinds": svc.kind_counts, "faults": svc.fault_counts,
                           "posts": len(svc.profile.posts)})
        if name == "config":
            changes = {k: v[-1] for k, v in params.items()}  # the last of repeated keys wins
            if body.strip():
                changes.update(json.loads(body.decode("utf-8")))
            cfg = svc.update(changes) if changes else svc.settings()
            return ok(cfg)
        if name == "add-posts":
            n = int(one("n", "1"))
            with svc.lock:
                added = svc.profile.add_newest(n, svc.cfg)
                return ok([svc.post_summary(p, host, False) for p in added])
        if name == "posts":
            hashes = one("hashes") in ("1", "true")
            with svc.lock:
                return ok({"profile": svc.profile.name, "owner": svc.profile.owner,
                           "csrftoken": svc.profile.token,
                           "posts": [svc.post_summary(p, host, hashes) for p in svc.profile.posts]})
        if name in ("expected", "bytes"):
            url = one("url", "")
            data = svc.bytes_for_path(urllib.parse.urlsplit(url).path or url)
            if data is None:
                return ok({"error": "not a file of this service", "url": url}, 404)
            if name == "bytes":
                return Reply(200, data, "application/octet-stream", kind="admin")
            return ok({"url": url, "size": len(data), "sha256": hashlib.sha256(data).hexdigest(),
                       "type": "png" if data[:4] == b"\x89PNG" else "mp4" if data[4:8] == b"ftyp" else "jpeg"})
        if name == "webapp-files" and svc.webapp is not None:
            hashes = one("hashes") in ("1", "true")
            kind = one("kind", "posts")
            with svc.lock:
                answer = {"profile": svc.profile.name, "shape": svc.webapp["shape"]}
                if kind == "posts":
                    answer["files"] = webapp_expected_files(svc, host, hashes)
                    answer["foreign"] = []
                    if svc.webapp["shape"] == "today":
                        answer["foreign"] = [{"id": f.id, "user": FOREIGN_USER["username"],
                                              "url": webapp_media_url(svc, host, f, WEBAPP_IMAGE_SIZES[0], "jpg")}
                                             for f in foreign_files(svc)]
                    return ok(answer)
                listing = svc.webapp["shape"] == "today" and kind_listing(svc, kind)
                if not listing:
                    return ok({"error": "unknown kind", "kind": kind}, 404)
                own, others = listing
                answer["files"] = file_entries(svc, host, own, hashes)
                answer["foreign"] = [{"id": f.id, "user": item_parts(svc, p)[2]["username"], "url": best_url(svc, host, f)}
                                     for p in others for f in item_parts(svc, p)[0]]
                if kind.startswith("post:"):
                    answer["owner"] = item_parts(svc, own[0])[2]["username"]
                return ok(answer)
        if name == "webapp-pages" and svc.webapp is not None and svc.webapp["shape"] == "today":
            with svc.lock:
                ex = webapp_extras(svc)
                return ok({"profile": svc.profile.name, "posts": [p.code for p in svc.profile.posts],
                           "reels": [p.code for p in ex.reels], "tagged": [p.code for p in ex.tagged],
                           "highlights": [{"id": hid, "title": title, "count": len(items)}
                                          for hid, title, items in ex.highlights],
                           "stories": len(ex.stories)})
        if name == "webapp-session" and svc.webapp is not None:
            # What a logged-in browser holds, also as cookies.txt lines for the page's host.
            with svc.lock:
                cookies = [(SESSION_COOKIE, webapp_session(svc)), ("csrftoken", svc.profile.token)]
            domain = urllib.parse.urlsplit("http://" + host).hostname or "127.0.0.1"
            lines = ["# Netscape HTTP Cookie File"] + ["%s\tFALSE\t/\tFALSE\t2147483647\t%s\t%s" % (domain, k, v)
                                                    for k, v in cookies]
            return ok({"sessionid": cookies[0][1], "csrftoken": cookies[1][1],
                       "cookies_txt": "\n".join(lines) + "\n"})
        if name == "shutdown":
            threading.Thread(target=svc.server.shutdown, daemon=True).start()
            svc.stop.set()
            return ok({"stopping": True})
    except (ValueError, KeyError, TypeError) as exc:
        return ok({"error": str(exc)}, 400)
    return ok({"error": "unknown admin endpoint", "path": path}, 404)


# ----------------------------------------------------------------- server ----

class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 256
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Clients that give up (time-outs, resets) are normal here, not errors.
        if isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError, OSError)):
            return
        super().handle_error(request, client_address)


def build_parser():
    d = DEFAULTS
    p = argparse.ArgumentParser(
        prog="photo_service.py",
        description="Substitute photo service (loopback only) for Albumora's tests and demo. "
                    "Prints 'LISTENING 127.0.0.1:PORT' on stdout once ready. See tools/README.md.")
    a = p.add_argument
    a("--port", type=int, default=0, help="listen port on 127.0.0.1 (0 = any free port)")
    a("--profile", default=d["profile"], help="profile name served at /NAME/ (default %(default)s)")
    a("--posts", type=int, default=d["posts"], help="number of posts (default %(default)s)")
    a("--first-page", type=int, default=d["first_page"],
      help="posts on the profile page; queries page by their own count (default %(default)s)")
    a("--videos", type=int, default=None, help="exact number of videos among the posts")
    a("--video-share", type=float, default=d["video_share"],
      help="percent of posts that are videos when --videos is not given, and of added posts")
    a("--short-video-urls", type=float, default=d["short_video_urls"],
      help="percent of videos whose post view carries an empty video_url")
    a("--png-share", type=float, default=d["png_share"], help="percent of pictures sent as PNG data")
    a("--captions", choices=CAPTION_STYLES, default=d["captions"], help="caption style (default %(default)s)")
    a("--pic-min-kb", type=int, default=d["pic_min_kb"], help="smallest picture in KiB (default %(default)s)")
    a("--pic-max-kb", type=int, default=d["pic_max_kb"], help="largest picture in KiB (default %(default)s)")
    a("--video-kb", type=int, default=d["video_kb"], help="video size in KiB (0 = picture range)")
    a("--cdn-host", default=d["cdn_host"], help="host of picture addresses (default: the requested host)")
    a("--escape-slashes", action="store_true", help='write "/" as "\\/" in the pages\' node JSON')
    a("--last-cursor", choices=("empty", "null", "repeat"), default=d["last_cursor"],
      help="end_cursor of the last page (default %(default)s)")
    a("--no-gzip", dest="gzip", action="store_false", help="never compress pages")
    a("--no-csrf-check", dest="csrf_check", action="store_false",
      help="accept queries without the right x-csrftoken header")
    a("--syntax-error-profile", type=int, default=0, help="answer the first N profile pages with a syntax error")
    a("--syntax-error-query", type=int, default=0, help="answer the first N queries with a syntax error")
    a("--latency-ms", type=int, default=0, help="delay before every response head")
    a("--bandwidth-kbps", type=int, default=0, help="KiB/s per response body (0 = unlimited)")
    a("--fault-scope", choices=("media", "pages", "all"), default=d["fault_scope"],
      help="which responses faults may hit (default %(default)s)")
    for kind, text in (("reset", "connection resets"), ("stall", "stalls longer than --stall-seconds"),
                       ("error", "HTML error pages"), ("truncate", "truncated bodies"),
                       ("trickle", "slow trickles")):
        a("--%s-rate" % kind, type=float, default=0.0, help="percent of responses with " + text)
    a("--stall-seconds", type=float, default=d["stall_seconds"], help="length of a stall (default %(default)s)")
    a("--stall-point", choices=("head", "body"), default=d["stall_point"],
      help="stall before the head or after half the body (default %(default)s)")
    a("--error-status", type=int, default=d["error_status"], help="status of error pages (default %(default)s)")
    a("--trickle-bytes", type=int, default=d["trickle_bytes"], help="bytes per trickle step")
    a("--trickle-interval-ms", type=int, default=d["trickle_interval_ms"], help="pause between trickle steps")
    a("--newest-version", dest="version", default=d["version"], help="newest program version reported (default %(default)s)")
    a("--update-url", default="", help="update page address reported (default http://HOST/gv/update.htm)")
    a("--config-mode", choices=("inline", "indirect"), default=d["config_mode"],
      help="first stage carries the address list itself or the address of it")
    a("--config-entries", default="good",
      help="comma list of second-stage entry kinds: " + ", ".join(CFG_ENTRY_KINDS))
    a("--seed", type=int, default=d["seed"], help="seed of every generated thing (default %(default)s)")
    a("--webapp", action="store_true",
      help="also serve a web app in today's style: /NAME/ becomes a page whose script loads the "
           "posts with fetch() as it scrolls (see --webapp-shape)")
    a("--webapp-page", type=int, default=WEBAPP_DEFAULTS["page"],
      help="items per web-app page (default %(default)s)")
    a("--webapp-carousel-every", type=int, default=WEBAPP_DEFAULTS["carousel_every"],
      help="every Nth post of the web app is a carousel (0 = none; default %(default)s)")
    a("--webapp-shape", choices=WEBAPP_SHAPES, default=WEBAPP_DEFAULTS["shape"],
      help="today: the profile page needs the session (else a redirect to the login page), embeds its "
           "first page in a data-sjs script and loads the rest by POST /graphql/query; feed: the earlier "
           "shape, anonymous first page and GET feed pages behind a login wall (default %(default)s)")
    a("--webapp-stream", action="store_true",
      help="send each /graphql/query answer as two JSON documents, one per line")
    a("--webapp-reels", type=int, default=WEBAPP_DEFAULTS["reels"],
      help="reels of the profile, on /NAME/reels/ (default %(default)s)")
    a("--webapp-tagged", type=int, default=WEBAPP_DEFAULTS["tagged"],
      help="posts of others that tag the profile, on /NAME/tagged/ (default %(default)s)")
    a("--webapp-stories", type=int, default=WEBAPP_DEFAULTS["stories"],
      help="current story items, on /stories/NAME/ (default %(default)s)")
    a("--webapp-tab-page", type=int, default=WEBAPP_DEFAULTS["tab_page"],
      help="items per page of the reels and tagged tabs (default %(default)s)")
    # Faults of the web app, each on one page of the profile's timeline (page 1 is the one the
    # profile page embeds; 0 = off).
    a("--webapp-late-page", type=int, default=0, help="answer this timeline page late (see --webapp-late-seconds)")
    a("--webapp-late-seconds", type=float, default=45.0, help="how late (default %(default)s)")
    a("--webapp-lost-page", type=int, default=0,
      help="this timeline page fails with 500 every time it is asked for (retries too)")
    a("--webapp-limit-page", type=int, default=0,
      help="this timeline page is refused as a rate limit (see --webapp-limit-status)")
    a("--webapp-limit-status", type=int, choices=(429, 401), default=429,
      help="429, or 401 with \"Please wait a few minutes\" and no login asked (default %(default)s); "
           "both with Retry-After: --webapp-retry-after")
    a("--webapp-retry-after", type=int, default=120, help="Retry-After of a rate limit, seconds (default %(default)s)")
    a("--webapp-renamed-keys", action="store_true",
      help="the item shape changed: image_versions2 and video_versions come under other names")
    a("--webapp-check", action="store_true",
      help="every page of the web app redirects to a security check (/challenge/)")
    a("--webapp-iframe", action="store_true",
      help="the profile page holds an iframe of another origin (localhost instead of 127.0.0.1) that "
           "loads item-shaped JSON and posts it to the page as messages")
    a("--webapp-stated-posts", type=int, default=-1,
      help="the post count the profile page states (default: the real count)")
    return p


def main(argv=None):
    args = build_parser().parse_args(argv)
    cfg = dict(DEFAULTS)
    for key in DEFAULTS:
        if hasattr(args, key) and key not in ("config_entries",):
            cfg[key] = getattr(args, key)
    cfg["config_entries"] = coerce("config_entries", args.config_entries)
    try:
        validate(cfg)
    except ValueError as exc:
        print("photo_service: %s" % exc, file=sys.stderr)
        return 2

    service = Service(cfg)
    if args.webapp:
        counts = (args.webapp_carousel_every, args.webapp_reels, args.webapp_tagged, args.webapp_stories)
        if args.webapp_page < 1 or args.webapp_tab_page < 1 or min(counts) < 0:
            print("photo_service: --webapp-page and --webapp-tab-page must be >= 1, --webapp-carousel-every, "
                  "--webapp-reels, --webapp-tagged and --webapp-stories >= 0", file=sys.stderr)
            return 2
        # Stories are of the last day: their times count back from the start.
        service.webapp = {"page": args.webapp_page, "carousel_every": args.webapp_carousel_every,
                          "shape": args.webapp_shape, "stream": args.webapp_stream, "reels": args.webapp_reels,
                          "tagged": args.webapp_tagged, "stories": args.webapp_stories,
                          "tab_page": args.webapp_tab_page, "started": int(time.time()),
                          "faults": {"late_page": args.webapp_late_page, "late_seconds": args.webapp_late_seconds,
                                     "lost_page": args.webapp_lost_page, "limit_page": args.webapp_limit_page,
                                     "limit_status": args.webapp_limit_status,
                                     "retry_after": args.webapp_retry_after,
                                     "renamed_keys": args.webapp_renamed_keys, "check": args.webapp_check,
                                     "iframe": args.webapp_iframe, "stated_posts": args.webapp_stated_posts}}
    server = Server(("127.0.0.1", args.port), Handler)
    server.service = service
    service.server = server

    def stop(_signum, _frame):
        service.stop.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("LISTENING 127.0.0.1:%d" % server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        service.stop.set()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
