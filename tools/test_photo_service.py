"""Self-test of the substitute photo service: runs the real service in a child
process on loopback and talks to it the way the program does."""

import base64
import hashlib
import http.client
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse
import zlib
import gzip

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import photo_service  # noqa: E402

QUERY_FORMAT = (
    "q=ig_user(%s)+%%7B+media.after(%s%%2C+50)+%%7B%%0A++count%%2C%%0A++nodes+%%7B%%0A++++caption%%2C%%0A"
    "++++code%%2C%%0A++++comments+%%7B%%0A++++++count%%0A++++%%7D%%2C%%0A++++comments_disabled%%2C%%0A"
    "++++date%%2C%%0A++++dimensions+%%7B%%0A++++++height%%2C%%0A++++++width%%0A++++%%7D%%2C%%0A"
    "++++display_src%%2C%%0A++++id%%2C%%0A++++is_video%%2C%%0A++++likes+%%7B%%0A++++++count%%0A++++%%7D"
    "%%2C%%0A++++owner+%%7B%%0A++++++id%%0A++++%%7D%%2C%%0A++++thumbnail_src%%2C%%0A++++video_views%%0A"
    "++%%7D%%2C%%0A++page_info%%0A%%7D%%0A+%%7D&ref=users%%3A%%3Ashow&query_id=17846611669135658")


def mid(text, start, end):
    """Text between the first start marker and the next end marker, or ""."""
    p = text.find(start)
    if p < 0:
        return ""
    rest = text[p + len(start):]
    q = rest.find(end)
    return rest[:q] if q >= 0 else ""


def unescape_u(text):
    pieces = text.split("\\u")
    out = pieces[0]
    for piece in pieces[1:]:
        if len(piece) >= 4:
            out += chr(int(piece[:4], 16)) + piece[4:]
        else:
            out += piece
    return out


class Running:
    """The service in a child process."""

    def __init__(self, *args):
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "photo_service.py"), "--port", "0"]
                                     + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("LISTENING 127.0.0.1:"):
            self.proc.kill()
            raise RuntimeError("service did not start: %r %s" % (line, self.proc.stderr.read()))
        self.port = int(line.strip().rsplit(":", 1)[1])
        self.root = "http://127.0.0.1:%d" % self.port

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode

    def request(self, method, url, body=None, headers=None, proxy=False, timeout=10):
        """(status, headers, body) with gzip undone; `url` absolute."""
        parts = urllib.parse.urlsplit(url)
        if proxy:
            conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
            target = url
        else:
            conn = http.client.HTTPConnection(parts.hostname, parts.port or 80, timeout=timeout)
            target = parts.path + ("?" + parts.query if parts.query else "")
        try:
            hdrs = dict(headers or {})
            if proxy:
                hdrs.setdefault("Host", parts.netloc)
            conn.request(method, target, body=body, headers=hdrs)
            resp = conn.getresponse()
            data = resp.read()
            if resp.getheader("Content-Encoding") == "gzip":
                data = gzip.decompress(data)
            return resp.status, resp, data
        finally:
            conn.close()

    def admin(self, what):
        status, _, data = self.request("GET", self.root + "/__admin/" + what)
        return json.loads(data.decode())


def walk(svc, root, profile="sample_user", proxy=False):
    """Enumerate the profile as the program's adapter does; returns the list
    of (address, caption) and the number of pages."""
    found = []
    cookie = ""
    status, resp, data = svc.request("GET", root + "/" + profile, proxy=proxy,
                                     headers={"Accept-Encoding": "gzip, deflate"})
    for name, value in resp.getheaders():
        if name.lower() == "set-cookie" and value.startswith("csrftoken="):
            cookie = value.split(";")[0][len("csrftoken="):]
    page = data.decode()
    page_no = 0
    sent = ""
    while True:
        page_no += 1
        cursor = mid(page, 'end_cursor":', ",").replace('"', "").replace("}", "").strip()
        owner = mid(page, 'owner": {"id": "', '"')
        p = page.find('"nodes"')
        nodes = page[p + len('"nodes"'):].split("}, {") if p >= 0 else []
        if len(nodes) < 2:
            break
        for node in nodes:
            caption = unescape_u(mid(node, 'caption": "', '"'))
            address = mid(node, 'display_src": "', '"')
            if not address:
                continue
            if page_no == 1:
                cursor = mid(node, '"id": "', '"')
            if node.find('is_video": true') > 0:
                code = mid(node, 'code": "', '"')
                st, _, view = svc.request("GET", root + "/p/%s/?taken-by=%s&__a=1" % (code, profile), proxy=proxy)
                video = mid(view.decode(), 'video_url": "', '"')
                if len(video) > 10:
                    address = video
            else:
                address = address.replace("\\/", "/").replace("/s640x640/", "/s1080x1080/")
                address = address.replace("_n.jpg", "_n.png")
            found.append((address, caption))
        if not cursor or cursor in sent:
            break
        sent = QUERY_FORMAT % (owner, cursor)
        st, _, data = svc.request("POST", root + "/query/", body=sent.encode(), proxy=proxy, headers={
            "x-csrftoken": cookie, "content-type": "application/x-www-form-urlencoded",
            "Accept-Encoding": "gzip, deflate"})
        page = data.decode()
    return found, page_no


class ProfileWalk(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.svc = Running("--posts", "120", "--videos", "5", "--captions", "mixed", "--pic-max-kb", "60")

    @classmethod
    def tearDownClass(cls):
        cls.svc.stop()

    def test_walk_finds_every_post_with_exact_bytes(self):
        svc = self.svc
        svc.admin("reset")
        found, pages = walk(svc, svc.root)
        posts = svc.admin("posts?hashes=1")["posts"]
        self.assertEqual(pages, 3)  # profile page + 2 queries
        self.assertEqual([a for a, _ in found], [p["expected_address"] for p in posts])
        self.assertEqual(sum(1 for a, _ in found if a.endswith(".mp4")), 5)
        for (address, _), post in zip(found, posts):
            status, resp, data = svc.request("GET", address)
            self.assertEqual(status, 200)
            self.assertEqual(hashlib.sha256(data).hexdigest(), post["sha256"], address)
            if address.endswith(".mp4"):
                self.assertEqual(data[4:8], b"ftyp")
            else:
                self.assertTrue(data[:2] == b"\xff\xd8" or data[:4] == b"\x89PNG", address)

        # The first query carries the last profile-page post's id and the token.
        queries = svc.admin("requests?kind=query")
        self.assertEqual(len(queries), 2)
        first = dict((k.lower(), v) for k, v in queries[0]["headers"])
        self.assertEqual(first["x-csrftoken"], svc.admin("posts")["csrftoken"])
        self.assertIn("media.after(%s%%2C+50)" % posts[19]["id"], queries[0]["body"])

    def test_captions_survive_the_escapes(self):
        found, _ = walk(self.svc, self.svc.root)
        posts = self.svc.admin("posts")["posts"]
        by_style = {}
        for (_, caption), post in zip(found, posts):
            by_style.setdefault(post["serial"] % 7, (caption, post["caption"]))
        # plain, unicode (with a surrogate pair), path and long captions arrive whole;
        # a quote cuts the caption (the program's rule); empty stays empty.
        for style in (0, 1, 4, 5, 6):
            got, want = by_style[style]
            self.assertEqual(got.encode("utf-16", "surrogatepass").decode("utf-16"), want)
        self.assertEqual(by_style[2][0], "She said \\")

    def test_files_are_valid_pictures(self):
        posts = self.svc.admin("posts")["posts"]
        png = next(p for p in posts if p["png"] and not p["is_video"])
        data = self.svc.request("GET", png["expected_address"])[2]
        pos = 8
        kinds = []
        while pos < len(data):
            length, kind = struct.unpack(">I4s", data[pos:pos + 8])
            chunk = data[pos + 4:pos + 8 + length]
            self.assertEqual(struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0],
                             zlib.crc32(chunk) & 0xFFFFFFFF)
            kinds.append(kind)
            pos += 12 + length
        self.assertEqual(kinds, [b"IHDR", b"alBm", b"IDAT", b"IEND"])
        self.assertEqual(pos, len(data))

    def test_every_address_form_serves_the_same_bytes(self):
        post = next(p for p in self.svc.admin("posts")["posts"] if not p["is_video"])
        name = post["display_src"].rsplit("/", 1)[1]
        forms = [post["display_src"], post["expected_address"],
                 self.svc.root + "/hphotos-ak-xaf1/t51.2885-15/s1080x1080/e35/" + name.replace(".jpg", ".png")]
        bodies = {self.svc.request("GET", u)[2] for u in forms}
        self.assertEqual(len(bodies), 1)
        wrong = name.replace(name.split("_")[1], "00000000")
        self.assertEqual(self.svc.request("GET", self.svc.root + "/x/" + wrong)[0], 404)

    def test_query_needs_the_token_and_stops_at_the_end(self):
        info = self.svc.admin("posts")
        posts = info["posts"]
        body = (QUERY_FORMAT % (info["owner"], posts[19]["id"])).encode()
        status, _, data = self.svc.request("POST", self.svc.root + "/query/", body=body)
        self.assertEqual(status, 403)
        status, _, data = self.svc.request("POST", self.svc.root + "/query/", body=body,
                                           headers={"x-csrftoken": info["csrftoken"]})
        self.assertEqual(json.loads(data)["media"]["page_info"]["has_next_page"], True)
        body = (QUERY_FORMAT % (info["owner"], posts[69]["id"])).encode()
        data = self.svc.request("POST", self.svc.root + "/query/", body=body,
                                headers={"x-csrftoken": info["csrftoken"]})[2]
        media = json.loads(data)["media"]
        self.assertEqual((len(media["nodes"]), media["page_info"]["end_cursor"]), (50, ""))

    def test_keep_alive_and_parallel_clients(self):
        posts = self.svc.admin("posts?hashes=1")["posts"][:15]
        conn = http.client.HTTPConnection("127.0.0.1", self.svc.port, timeout=10)
        for p in posts[:3]:
            conn.request("GET", urllib.parse.urlsplit(p["expected_address"]).path)
            resp = conn.getresponse()
            self.assertEqual(hashlib.sha256(resp.read()).hexdigest(), p["sha256"])
        conn.close()
        results = {}

        def fetch(p):
            results[p["id"]] = hashlib.sha256(self.svc.request("GET", p["expected_address"])[2]).hexdigest()

        threads = [threading.Thread(target=fetch, args=(p,)) for p in posts]
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        self.assertEqual(results, {p["id"]: p["sha256"] for p in posts})


class ProxyAndRuntimeChanges(unittest.TestCase):
    def setUp(self):
        self.svc = Running("--posts", "30", "--first-page", "12", "--videos", "2", "--pic-max-kb", "30")

    def tearDown(self):
        self.assertEqual(self.svc.stop(), 0)  # SIGTERM ends it cleanly

    def test_proxy_mode_serves_by_path(self):
        found, pages = walk(self.svc, "http://www.instagram.com", proxy=True)
        self.assertEqual(pages, 2)
        self.assertEqual(len(found), 30)
        self.assertTrue(all(a.startswith("http://www.instagram.com/") for a, _ in found))
        status, resp, _ = self.svc.request("GET", "http://www.instagram.com/sample_user/", proxy=True)
        self.assertIn("Domain=.instagram.com", resp.getheader("Set-Cookie"))
        expected = self.svc.admin("posts?host=www.instagram.com")["posts"]
        self.assertEqual([a for a, _ in found], [p["expected_address"] for p in expected])
        log = self.svc.admin("requests?kind=profile")
        self.assertTrue(log[-1]["proxy"])
        self.assertEqual(log[-1]["target"], "http://www.instagram.com/sample_user/")

    def test_direct_profile_address_with_a_com_folder(self):
        status, _, data = self.svc.request("GET", self.svc.root + "/www.instagram.com/sample_user")
        self.assertEqual(status, 200)
        self.assertIn(b'"end_cursor": "AQ', data)
        self.assertEqual(self.svc.request("GET", self.svc.root + "/www.instagram.com/nobody/")[0], 404)

    def test_added_posts_come_first_and_old_addresses_stay(self):
        before, _ = walk(self.svc, self.svc.root)
        added = self.svc.admin("add-posts?n=3")
        after, _ = walk(self.svc, self.svc.root)
        self.assertEqual(len(after), 33)
        self.assertEqual(after[3:], before)
        self.assertEqual([a for a, _ in after[:3]], [p["expected_address"] for p in added])

    def test_syntax_error_pages(self):
        self.svc.admin("config?syntax_error_profile=1&syntax_error_query=1")
        data = self.svc.request("GET", self.svc.root + "/sample_user/")[2]
        self.assertGreater(data.find(b'"syntax error"'), 0)
        found, _ = walk(self.svc, self.svc.root)  # second profile request is good, first query is not
        self.assertEqual(len(found), 12)
        self.svc.admin("reset")
        self.assertGreater(self.svc.request("GET", self.svc.root + "/sample_user/")[2].find(b'"syntax error"'), 0)

    def test_bad_config_change_is_refused(self):
        status, _, data = self.svc.request("GET", self.svc.root + "/__admin/config?captions=nope")
        self.assertEqual(status, 400)
        status, _, data = self.svc.request("GET", self.svc.root + "/__admin/config?reset_rate=60&error_rate=60")
        self.assertEqual(status, 400)


class Faults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.svc = Running("--posts", "5", "--first-page", "5", "--pic-min-kb", "40", "--pic-max-kb", "40",
                          "--stall-seconds", "3", "--trickle-bytes", "10000", "--trickle-interval-ms", "20")
        cls.post = cls.svc.admin("posts?hashes=1")["posts"][0]

    @classmethod
    def tearDownClass(cls):
        cls.svc.stop()

    def only(self, kind, **extra):
        changes = {k + "_rate": 0 for k in photo_service.FAULT_KINDS}
        changes[kind + "_rate"] = 100
        changes.update(extra)
        self.svc.request("POST", self.svc.root + "/__admin/config", body=json.dumps(changes).encode())

    def raw_get(self, timeout=10):
        """Bytes received for the picture before the server closed or the wait ran out."""
        path = urllib.parse.urlsplit(self.post["expected_address"]).path
        sock = socket.create_connection(("127.0.0.1", self.svc.port), timeout=timeout)
        sock.sendall(("GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % path).encode())
        got = b""
        try:
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    return got, "closed"
                got += chunk
        except ConnectionResetError:
            return got, "reset"
        except socket.timeout:
            return got, "timeout"
        finally:
            sock.close()

    def test_each_fault(self):
        size = self.post["size"]
        self.only("reset")
        self.assertEqual(self.raw_get(), (b"", "reset"))

        self.only("truncate")
        got, how = self.raw_get()
        head, _, body = got.partition(b"\r\n\r\n")
        self.assertIn(b"Content-Length: %d" % size, head)
        self.assertEqual((len(body), how), (size // 2, "closed"))

        self.only("error")
        got, _ = self.raw_get(timeout=2)
        self.assertTrue(got.startswith(b"HTTP/1.1 502"))
        self.assertIn(b"<html>", got)

        self.only("stall")
        got, how = self.raw_get(timeout=1)
        self.assertEqual(how, "timeout")
        self.assertLess(len(got), size)

        self.only("trickle")
        got, _ = self.raw_get(timeout=2)
        self.assertEqual(hashlib.sha256(got.partition(b"\r\n\r\n")[2]).hexdigest(), self.post["sha256"])

        self.only("reset", fault_scope="pages")
        self.assertEqual(self.raw_get(timeout=2)[0][:12], b"HTTP/1.1 200")
        self.only("reset", reset_rate=0, fault_scope="media")
        stats = self.svc.admin("stats")["faults"]
        self.assertTrue(all(stats[k] >= 1 for k in photo_service.FAULT_KINDS), stats)

    def test_fault_draws_are_deterministic(self):
        def pattern():
            self.svc.admin("reset")
            self.only("error", error_rate=30)
            return [self.svc.request("GET", self.post["expected_address"])[0] for _ in range(20)]
        first = pattern()
        self.assertEqual(first, pattern())
        self.assertTrue(200 in first and 502 in first)
        self.only("error", error_rate=0)


class ConfigExchange(unittest.TestCase):
    def setUp(self):
        self.svc = Running("--config-entries", "fields6,fields8,nosites,good", "--newest-version", "17.02.08.02#note")

    def tearDown(self):
        self.svc.stop()

    def fetch_config(self):
        """The program's two-stage exchange; returns (fields, sites, entry number)."""
        text = self.svc.request("GET", self.svc.root + "/gv/stage1.php?f=T&t=0.5")[2].decode()
        section = mid(text, "[gv-cfg]", "[/gv-cfg]").replace("\r", "").replace("\n", "")
        if not section.startswith(photo_service.CFG_PAYLOAD_MARKER):
            section = self.svc.request("GET", section)[2].decode()
        payload = section.replace("\r", "").replace("\n", "")
        addresses = photo_service.xor_escape_decode(payload).split("^^")
        for number, address in enumerate(addresses, 1):
            address = address.replace("{EDITION}", "GRAMVISTA_17") + "?f=T&t=0.1&s=17&v=5"
            status, _, data = self.svc.request("GET", address.replace(".htm?", ".php?"))
            reply = data.decode().replace("\\\n", "\n")
            fields = mid(reply, "[gv-rec]", "[/gv-rec]").split("|")
            if len(fields) != 7 or not mid(reply, "[gv-msg]", "[/gv-msg]"):
                continue
            sites = mid(reply, "[gv-sites]", "[/gv-sites]")
            if sites:
                return fields, sites.split("|"), number
        return None

    def test_exchange_in_both_modes(self):
        for mode in ("inline", "indirect"):
            self.svc.admin("config?config_mode=" + mode)
            fields, sites, number = self.fetch_config()
            self.assertEqual(number, 4)
            self.assertEqual(fields[0].split("#")[0], "17.02.08.02")
            self.assertEqual(fields[2], "GRAMVISTA_17")
            self.assertEqual(sites[17], "Instagram")
            self.assertEqual(len(sites), 21)
        status, _, _ = self.svc.request("GET", fields[1])
        self.assertEqual(status, 200)

    def test_codec_round_trip_and_marker(self):
        # Texts never hold a zero byte (the codec cannot tell it from an escape).
        for text in ("http://127.0.0.1:1/gv/{EDITION}/e0.htm", "abc\r\n?k", "相册 http://x"):
            encoded = photo_service.xor_escape_encode(text)
            self.assertRegex(encoded, "^[0-9A-F]*$")
            self.assertEqual(photo_service.xor_escape_decode(encoded), text)
        self.assertEqual(photo_service.CFG_PAYLOAD_MARKER, "586B396E0A1204")


if __name__ == "__main__":
    unittest.main()


class WebApp(unittest.TestCase):
    """The web app's former shape (--webapp-shape feed): the page embeds the
    first page, the feed pages sit behind a login wall, the largest version of
    each item is the file."""

    @classmethod
    def setUpClass(cls):
        cls.svc = Running("--webapp", "--webapp-shape", "feed", "--profile", "demo_user", "--posts", "30", "--videos", "4",
                          "--webapp-page", "8", "--pic-min-kb", "2", "--pic-max-kb", "8", "--captions", "mixed")

    @classmethod
    def tearDownClass(cls):
        cls.svc.stop()

    def feed(self, max_id, cookie=None):
        headers = {"Cookie": cookie} if cookie else {}
        return self.svc.request("GET", self.svc.root + "/api/v1/feed/user/demo_user/?count=8&max_id=" + max_id,
                                headers=headers)

    def test_pages_login_wall_and_files(self):
        svc = self.svc
        status, _, data = svc.request("GET", svc.root + "/demo_user/")
        self.assertEqual(status, 200)
        first = json.loads(mid(data.decode(), 'data-sjs>', "</script>"))
        self.assertEqual(len(first["items"]), 8)
        self.assertTrue(first["more_available"])

        # The next page needs the session the login page sets.
        status, _, data = self.feed(first["next_max_id"])
        self.assertEqual(status, 401)
        self.assertTrue(json.loads(data)["require_login"])
        status, resp, _ = svc.request("POST", svc.root + "/accounts/login/?next=/demo_user/",
                                      body=b"username=me&password=pw",
                                      headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual((status, resp.getheader("Location")), (302, "/demo_user/"))
        cookie = resp.getheader("Set-Cookie").split(";")[0]
        status, resp, _ = svc.request("POST", svc.root + "/accounts/login/?next=//evil.example/",
                                      body=b"username=me&password=pw")
        self.assertEqual(resp.getheader("Location"), "/")

        items, max_id = list(first["items"]), first["next_max_id"]
        while max_id:
            status, _, data = self.feed(max_id, cookie)
            self.assertEqual(status, 200)
            page = json.loads(data)
            items += page["items"]
            max_id = page["next_max_id"]
        self.assertEqual(len(items), 30)
        kinds = {it["media_type"] for it in items}
        self.assertEqual(kinds, {1, 2, 8})

        # Every downloadable thing: the largest version is never listed first and
        # serves the expected bytes; a smaller version serves other bytes.
        expected = {f["id"]: f for f in svc.admin("webapp-files?hashes=1")["files"]}
        seen = 0
        for it in items:
            for m in it.get("carousel_media") or [it]:
                versions = m["video_versions"] if m["media_type"] == 2 else m["image_versions2"]["candidates"]
                best = max(versions, key=lambda v: v["width"] * v["height"])
                self.assertIsNot(versions[0], best)
                self.assertIn("oh=", best["url"])
                f = expected[str(m["pk"])]
                self.assertEqual(best["url"], f["url"])
                status, _, body = svc.request("GET", best["url"])
                self.assertEqual(hashlib.sha256(body).hexdigest(), f["sha256"])
                status, _, small = svc.request("GET", versions[0]["url"])
                self.assertEqual(status, 200)
                self.assertNotEqual(small, body)
                seen += 1
        self.assertEqual(seen, len(expected))
        self.assertTrue(any(f["carousel_child"] and f["is_video"] for f in expected.values()))

    def test_classic_routes_are_unchanged_beside_the_web_app(self):
        status, _, _ = self.svc.request("GET", self.svc.root + "/www.instagram.com/other_user")
        self.assertEqual(status, 404)
        status, _, data = self.svc.request("GET", self.svc.root + "/gv/update.htm")
        self.assertEqual(status, 200)
        status, _, _ = self.svc.request("GET", self.svc.root + "/v/t51.2885-15/1_00000000_1080x1350_n.jpg")
        self.assertEqual(status, 404)


def json_scripts(page):
    """The JSON texts of the page's <script type="application/json"> elements."""
    return [json.loads(m.group(1)) for m in
            re.finditer(r'<script type="application/json"[^>]*>(.*?)</script>', page, re.S)]


def find_key(value, key):
    """The first value under `key` anywhere in a JSON value, or None."""
    if isinstance(value, dict):
        if key in value:
            return value[key]
        value = list(value.values())
    if isinstance(value, list):
        for v in value:
            found = find_key(v, key)
            if found is not None:
                return found
    return None


def documents(text):
    return [json.loads(line) for line in text.splitlines() if line.strip()]


class WebAppToday(unittest.TestCase):
    """The web app's default shape: a login redirect without the session, the
    first page inside a relay-style data-sjs script, later pages by POST
    /graphql/query, one foreign post that is no file of the profile."""

    KEY = photo_service.TIMELINE_KEY

    @classmethod
    def setUpClass(cls):
        cls.svc = Running("--webapp", "--profile", "demo_user", "--posts", "30", "--videos", "4",
                          "--webapp-page", "8", "--pic-min-kb", "2", "--pic-max-kb", "8", "--captions", "mixed")
        cls.session = cls.svc.admin("webapp-session")

    @classmethod
    def tearDownClass(cls):
        cls.svc.stop()

    def cookie(self, csrf=True):
        c = "sessionid=" + self.session["sessionid"]
        return c + "; csrftoken=" + self.session["csrftoken"] if csrf else c

    def query(self, variables, doc_id=photo_service.TIMELINE_DOC_ID, cookie=None, csrf=None, method="POST"):
        body = urllib.parse.urlencode({"variables": variables if isinstance(variables, str) else
                                       json.dumps(variables), "doc_id": doc_id, "server_timestamps": "true"})
        headers = {"Content-Type": "application/x-www-form-urlencoded", "Cookie": cookie or self.cookie()}
        headers["X-CSRFToken"] = self.session["csrftoken"] if csrf is None else csrf
        return self.svc.request(method, self.svc.root + "/graphql/query", body=body.encode(), headers=headers)

    def test_without_a_session_the_profile_redirects_to_the_login_page(self):
        svc = self.svc
        for cookie in ("", "sessionid=wrong"):
            status, resp, _ = svc.request("GET", svc.root + "/demo_user/", headers={"Cookie": cookie})
            self.assertEqual((status, resp.getheader("Location")), (302, "/accounts/login/?next=/demo_user/"))
        status, _, data = self.query({"username": "demo_user"}, cookie="csrftoken=x")
        self.assertEqual(status, 401)
        self.assertTrue(json.loads(data)["require_login"])
        # An unknown profile is unknown whoever asks.
        for cookie in ("", self.cookie()):
            self.assertEqual(svc.request("GET", svc.root + "/nobody/", headers={"Cookie": cookie})[0], 404)
        # The login form gives the session the admin endpoint names, also as cookies.txt lines.
        status, resp, _ = svc.request("POST", svc.root + "/accounts/login/?next=/demo_user/",
                                      body=b"username=me&password=pw",
                                      headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual((status, resp.getheader("Location")), (302, "/demo_user/"))
        self.assertEqual(resp.getheader("Set-Cookie").split(";")[0], "sessionid=" + self.session["sessionid"])
        lines = [l.split("\t") for l in self.session["cookies_txt"].splitlines() if not l.startswith("#")]
        self.assertIn(["127.0.0.1", "FALSE", "/", "FALSE", "2147483647", "sessionid", self.session["sessionid"]],
                      lines)

    def test_whole_profile_through_the_page_and_its_queries(self):
        svc = self.svc
        status, resp, data = svc.request("GET", svc.root + "/demo_user/", headers={
            "Cookie": self.cookie(csrf=False), "Accept-Encoding": "gzip"})
        self.assertEqual(status, 200)
        self.assertIn("csrftoken=" + self.session["csrftoken"], resp.getheader("Set-Cookie"))
        page = data.decode()
        scripts = json_scripts(page)
        timelines = [find_key(s, self.KEY) for s in scripts]
        first = [t for t in timelines if t is not None]
        self.assertEqual(len(first), 1)
        # Nested in the relay wrapper, not a bare answer.
        holder = scripts[timelines.index(first[0])]
        self.assertNotIn("data", holder)
        self.assertEqual(find_key(holder, "sequence_number"), 0)
        app = json.loads(re.search(r"var APP = (\{.*?\});", page).group(1))
        self.assertEqual(app["docId"], photo_service.TIMELINE_DOC_ID)

        nodes, pages, conn = [], 0, first[0]
        while True:
            pages += 1
            nodes += [e["node"] for e in conn["edges"]]
            if not conn["page_info"]["has_next_page"]:
                self.assertIsNone(conn["page_info"]["end_cursor"])
                break
            status, _, data = self.query({"after": conn["page_info"]["end_cursor"], "first": app["page"],
                                          "username": app["profile"]})
            self.assertEqual(status, 200)
            conn = json.loads(data)["data"][self.KEY]
        self.assertEqual(pages, 4)  # 8 + 8 + 8 + 6

        own = [n for n in nodes if n["user"]["username"] == "demo_user"]
        foreign = [n for n in nodes if n["user"]["username"] != "demo_user"]
        self.assertEqual([n["pk"] for n in own], [p["id"] for p in svc.admin("posts")["posts"]])
        self.assertEqual(len(foreign), 1)
        self.assertIn(foreign[0], nodes[8:16])  # in the second page, between own posts
        self.assertNotIn(foreign[0], (nodes[8], nodes[16]))

        # The expected files are the own items' largest versions, and only those; the
        # foreign post's files exist (a wrong save would be a file, not an error).
        listing = svc.admin("webapp-files?hashes=1")
        expected = {f["id"]: f for f in listing["files"]}
        best = {}
        for n in own:
            for m in n.get("carousel_media") or [n]:
                versions = m["video_versions"] if m["media_type"] == 2 else m["image_versions2"]["candidates"]
                best[str(m["pk"])] = max(versions, key=lambda v: v["width"] * v["height"])["url"]
        self.assertEqual(best, {k: f["url"] for k, f in expected.items()})
        for f in list(expected.values())[:6]:
            status, _, body = svc.request("GET", f["url"])
            self.assertEqual(hashlib.sha256(body).hexdigest(), f["sha256"])
        foreign_ids = {str(c["pk"]) for c in foreign[0]["carousel_media"]}
        self.assertEqual({f["id"] for f in listing["foreign"]}, foreign_ids)
        self.assertFalse(foreign_ids & set(expected))
        for f in listing["foreign"]:
            self.assertEqual(svc.request("GET", f["url"])[0], 200)

    def test_query_refusals(self):
        cases = [
            ("no csrf header", dict(variables={"username": "demo_user"}, csrf=""), 403, "CSRF"),
            ("variables no JSON", dict(variables="{oops"), 400, "invalid request"),
            ("stale doc_id", dict(variables={"username": "demo_user"}, doc_id="1"), 200, "Incorrect Query"),
            ("another user", dict(variables={"username": "nobody"}), 200, "Media not found"),
            ("GET", dict(variables={"username": "demo_user"}, method="GET"), 405, ""),
        ]
        for name, kwargs, status, text in cases:
            with self.subTest(name):
                got, _, data = self.query(**kwargs)
                self.assertEqual(got, status)
                self.assertIn(text, data.decode())
        status, _, data = self.query({"username": "demo_user", "after": "bm90IGEgY3Vyc29y"})
        conn = json.loads(data)["data"][self.KEY]
        self.assertEqual((conn["edges"], conn["page_info"]["has_next_page"]), ([], False))

    def test_faults_reach_the_new_routes(self):
        svc = self.svc
        svc.request("POST", svc.root + "/__admin/config",
                    body=json.dumps({"error_rate": 100, "fault_scope": "pages"}).encode())
        try:
            status, _, data = self.query({"username": "demo_user"})
            self.assertEqual(status, 502)
            self.assertIn(b"<html>", data)
            status, _, _ = svc.request("GET", svc.root + "/demo_user/", headers={"Cookie": self.cookie()})
            self.assertEqual(status, 502)
        finally:
            svc.request("POST", svc.root + "/__admin/config",
                        body=json.dumps({"error_rate": 0, "fault_scope": "media"}).encode())
        self.assertEqual(self.query({"username": "demo_user"})[0], 200)

    def test_streamed_answers_are_two_documents_with_the_same_edges(self):
        streamed = Running("--webapp", "--webapp-stream", "--profile", "demo_user", "--posts", "30",
                           "--webapp-page", "8", "--pic-min-kb", "2", "--pic-max-kb", "4", "--captions", "mixed")
        try:
            body = urllib.parse.urlencode({"variables": json.dumps({"username": "demo_user"}),
                                           "doc_id": photo_service.TIMELINE_DOC_ID})
            status, _, data = streamed.request("POST", streamed.root + "/graphql/query", body=body.encode(), headers={
                "Cookie": "sessionid=" + self.session["sessionid"], "X-CSRFToken": self.session["csrftoken"]})
            self.assertEqual(status, 200)
            docs = documents(data.decode())
            self.assertEqual(len(docs), 2)
            self.assertEqual([d["extensions"]["is_final"] for d in docs], [False, True])
            edges = docs[0]["data"][self.KEY]["edges"] + docs[1]["data"]["edges"]
            whole = json.loads(self.query({"username": "demo_user"})[2])["data"][self.KEY]["edges"]
            self.assertEqual([e["node"]["pk"] for e in edges], [e["node"]["pk"] for e in whole])
        finally:
            streamed.stop()


class WebAppKinds(unittest.TestCase):
    """Today's web app beyond the grid: post and reel pages, the reels and
    tagged tabs, stories and highlights. Each kind's pages, walked the way
    their scripts walk them, yield exactly the files the admin lists for it,
    and the distractors they also load are files too but listed apart."""

    @classmethod
    def setUpClass(cls):
        cls.svc = Running("--webapp", "--profile", "demo_user", "--posts", "20", "--videos", "3",
                          "--pic-min-kb", "2", "--pic-max-kb", "4")
        cls.session = cls.svc.admin("webapp-session")
        cls.pages = cls.svc.admin("webapp-pages")

    @classmethod
    def tearDownClass(cls):
        cls.svc.stop()

    def get(self, path, session=True):
        cookie = "sessionid=%s; csrftoken=%s" % (self.session["sessionid"], self.session["csrftoken"])
        return self.svc.request("GET", self.svc.root + path, headers={"Cookie": cookie} if session else {})

    def query(self, doc_id, variables):
        body = urllib.parse.urlencode({"variables": json.dumps(variables), "doc_id": doc_id})
        status, _, data = self.svc.request("POST", self.svc.root + "/graphql/query", body=body.encode(), headers={
            "Cookie": "sessionid=" + self.session["sessionid"], "X-CSRFToken": self.session["csrftoken"]})
        self.assertEqual(status, 200)
        return json.loads(data)

    def page(self, path):
        """(first data, APP) of a page."""
        status, _, data = self.get(path)
        self.assertEqual(status, 200, path)
        page = data.decode()
        app = json.loads(re.search(r"var APP = (\{.*?\});", page).group(1))
        firsts = [s for s in json_scripts(page) if find_key(s, app["key"]) is not None]
        self.assertEqual(len(firsts), 1)
        return find_key(firsts[0], app["key"]), app

    def extras(self, app):
        """The items of the distractor queries the page sends after load."""
        items = []
        for q in app["extras"]:
            data = self.query(q["docId"], q["variables"])["data"]
            conn = data.get(photo_service.TIMELINE_KEY)
            items += [e["node"] for e in conn["edges"]] if conn else data[photo_service.CHAINING_KEY]["items"]
        return items

    def check_files(self, kind, own, others):
        """The items' largest versions are the listing's files, the distractors' its foreign ones."""
        listing = self.svc.admin("webapp-files?hashes=1&kind=" + urllib.parse.quote(kind))

        def best(items):
            urls = []
            for item in items:
                for m in item.get("carousel_media") or [item]:
                    versions = m["video_versions"] if m["media_type"] == 2 else m["image_versions2"]["candidates"]
                    urls.append(max(versions, key=lambda v: v["width"] * v["height"])["url"])
            return urls
        self.assertEqual(best(own), [f["url"] for f in listing["files"]])
        self.assertEqual(best(others), [f["url"] for f in listing["foreign"]])
        for f in listing["files"] + listing["foreign"][:2]:
            status, _, body = self.svc.request("GET", f["url"])
            self.assertEqual(status, 200)
            if "sha256" in f:
                self.assertEqual(hashlib.sha256(body).hexdigest(), f["sha256"])
        return listing

    def test_post_and_reel_pages(self):
        # Either code works under either path; the owner of a tagged post is its author.
        cases = [("/p/%s/" % self.pages["posts"][4], "demo_user"),
                 ("/reel/%s/" % self.pages["reels"][1], "demo_user"),
                 ("/p/%s/" % self.pages["reels"][0], "demo_user"),
                 ("/reel/%s/" % self.pages["posts"][0], "demo_user"),
                 ("/p/%s/" % self.pages["tagged"][0], "friend.one")]
        for path, owner in cases:
            with self.subTest(path):
                code = path.split("/")[2]
                first, app = self.page(path)
                self.assertEqual([i["code"] for i in first["items"]], [code])
                self.assertEqual(first["items"][0]["user"]["username"], owner)
                others = self.extras(app)
                more = [i for i in others if i["user"]["username"] == owner]
                self.assertNotIn(code, [i["code"] for i in more])
                self.assertEqual(len(more), 6 if owner == "demo_user" else 2)
                self.assertEqual(len(others) - len(more), 1)  # one suggestion of another user
                listing = self.check_files("post:" + code, first["items"], others)
                self.assertEqual(listing["owner"], owner)
        reel = self.page("/reel/%s/" % self.pages["reels"][0])[0]["items"][0]
        self.assertEqual((reel["media_type"], reel["product_type"]), (2, "clips"))
        # The post view of the classic route keeps its address.
        status, _, data = self.get("/p/%s/?taken-by=demo_user&__a=1" % self.pages["posts"][0], session=False)
        self.assertEqual(json.loads(data)["media"]["code"], self.pages["posts"][0])

    def test_tabs_page_by_page(self):
        for tab, count in (("reels", 5), ("tagged", 6)):
            with self.subTest(tab):
                conn, app = self.page("/demo_user/%s/" % tab)
                nodes, pages = [], 0
                while True:
                    pages += 1
                    nodes += [e["node"] for e in conn["edges"]]
                    if not conn["page_info"]["has_next_page"]:
                        break
                    variables = dict(app["vars"], after=conn["page_info"]["end_cursor"])
                    conn = self.query(app["docId"], variables)["data"][app["key"]]
                self.assertEqual(pages, 2)  # 3 items a page
                items = [n["media"] if tab == "reels" else n for n in nodes]
                self.assertEqual([i["code"] for i in items], self.pages[tab])
                self.assertEqual(len(items), count)
                if tab == "reels":
                    self.assertEqual({(i["media_type"], i["product_type"]) for i in items}, {(2, "clips")})
                    self.assertFalse(set(self.pages["reels"]) & set(self.pages["posts"]))
                else:
                    self.assertEqual({i["user"]["username"] for i in items}, {"friend.one", "friend.two"})
                    self.assertEqual([i["media_type"] for i in items].count(8), 1)
                others = self.extras(app)
                self.assertEqual([i["user"]["username"] for i in others], ["suggested.user"])
                listing = self.check_files(tab, items, others)
                if tab == "tagged":
                    children = [f for f in listing["files"] if f["carousel_child"]]
                    self.assertEqual(len({f["id"] for f in children}), len(children))

    def test_stories_and_highlights_in_order(self):
        highlights = {h["id"]: h for h in self.pages["highlights"]}
        self.assertEqual([(h["title"], h["count"]) for h in self.pages["highlights"]],
                         [("Summer/Trip", 4), ("旅行", 3)])
        cases = [("/stories/demo_user/", "stories", self.pages["stories"], None)]
        cases += [("/stories/highlights/%s/" % hid, "highlight:" + hid, h["count"], h["title"])
                  for hid, h in highlights.items()]
        now = time.time()
        for path, kind, count, title in cases:
            with self.subTest(path):
                media, app = self.page(path)
                reel = media["reels_media"][0]
                self.assertEqual(len(reel["items"]), 2)
                self.assertEqual(reel["user"]["username"], "demo_user")
                self.assertEqual(reel.get("title"), title)
                self.assertEqual(reel["id"], app["reelId"])
                self.assertEqual(app["leave"], "/" if title is None else "/demo_user/")
                items = list(reel["items"])
                while len(items) < count:  # as the viewer asks, two at a time after the last it has
                    more = self.query(app["docId"], {"reel_ids": [app["reelId"]], "after": str(items[-1]["pk"]),
                                                     "first": 2})["data"][app["key"]]["reels_media"][0]["items"]
                    self.assertTrue(0 < len(more) <= 2)
                    items += more
                self.assertEqual([str(i["pk"]) for i in items], reel["media_ids"])
                self.assertEqual({i["media_type"] for i in items}, {1, 2})
                if title is None:
                    self.assertTrue(all(now - 86400 < i["taken_at"] < now + 5 for i in items))
                self.check_files(kind, items, [])
                # A pushed item address reloads the viewer; one of another reel does not.
                self.assertEqual(self.get(path + items[1]["pk"] + "/")[0], 200)
                self.assertEqual(self.get(path + "1/")[0], 404)

    def test_login_rule_unknown_addresses_and_refusals(self):
        known = ["/p/%s/" % self.pages["posts"][0], "/reel/%s/" % self.pages["reels"][0], "/demo_user/reels/",
                 "/DEMO_USER/tagged", "/stories/demo_user/", "/stories/highlights/17900000000000002/"]
        for path in known:
            with self.subTest(path):
                status, resp, _ = self.get(path, session=False)
                self.assertEqual((status, resp.getheader("Location")), (302, "/accounts/login/?next=" + path))
        unknown = ["/p/Bnothere000/", "/reel/Bnothere000/", "/nobody/reels/", "/nobody/tagged/",
                   "/stories/nobody/", "/stories/highlights/17900000000000003/"]
        for path in unknown:
            for session in (False, True):
                with self.subTest(path, session=session):
                    self.assertEqual(self.get(path, session)[0], 404)
        self.assertEqual(self.svc.admin("webapp-files?kind=highlight:1").get("error"), "unknown kind")
        # Queries naming another user or reel find nothing; an unknown cursor ends the list.
        _, app = self.page("/demo_user/reels/")
        answer = self.query(app["docId"], dict(app["vars"], username="nobody", data={}))
        self.assertEqual((answer["data"][app["key"]], answer["errors"][0]["summary"]), (None, "Media not found"))
        story = photo_service.STORIES_QUERY[0]
        self.assertIsNone(self.query(story, {"reel_ids": ["1"], "after": ""})["data"][photo_service.REELS_MEDIA_KEY])
        reel = self.query(story, {"reel_ids": ["highlight:17900000000000001"], "after": "42"})["data"]
        self.assertEqual(reel[photo_service.REELS_MEDIA_KEY]["reels_media"][0]["items"], [])


def engine_python():
    """An interpreter that can drive WebKitGTK (python3-gi), or None."""
    probe = "import gi; gi.require_version('Gtk', '3.0'); gi.require_version('WebKit2', '4.0'); " \
            "from gi.repository import WebKit2"
    for exe in (sys.executable, "/usr/bin/python3"):
        try:
            if subprocess.run([exe, "-c", probe], capture_output=True, timeout=30).returncode == 0:
                return exe
        except (OSError, subprocess.TimeoutExpired):
            pass
    return None


ENGINE_PYTHON = engine_python() if shutil.which("xvfb-run") else None


@unittest.skipUnless(ENGINE_PYTHON, "needs xvfb-run and python3-gi with WebKit2 4.0")
class WebAppInAnEngine(unittest.TestCase):
    """The pages' own scripts in a real engine: the story viewer answers its
    Next button and the right arrow key, asks for more items, and leaves past
    the last; a tab loads its next page when scrolled."""

    @classmethod
    def setUpClass(cls):
        cls.svc = Running("--webapp", "--profile", "demo_user", "--posts", "20", "--webapp-stories", "5",
                          "--pic-min-kb", "2", "--pic-max-kb", "4")

    @classmethod
    def tearDownClass(cls):
        cls.svc.stop()

    def drive(self, path, mode, steps):
        self.svc.admin("requests?clear=1")
        out = subprocess.run(["xvfb-run", "-a", ENGINE_PYTHON, os.path.join(HERE, "page_driver.py"), self.svc.root,
                              path, mode, str(steps)], capture_output=True, text=True, timeout=120)
        lines = [json.loads(l) for l in out.stdout.splitlines() if l.startswith("{")]
        uris = [urllib.parse.urlsplit(l["uri"]).path for l in lines if l.get("uri")]
        queries = [json.loads(urllib.parse.parse_qs(e["body"])["variables"][0])
                   for e in self.svc.admin("requests?kind=graphql")]
        return uris, (lines[-1].get("end") if lines else out.stderr), queries

    def test_story_viewer_advances_asks_for_more_and_leaves(self):
        cases = [("/stories/demo_user/", "stories", "/"),
                 ("/stories/highlights/17900000000000001/", "highlight:17900000000000001", "/demo_user/")]
        for path, kind, leave in cases:
            with self.subTest(path):
                pks = [f["post"] for f in self.svc.admin("webapp-files?kind=" + kind)["files"]]
                uris, end, queries = self.drive(path, "story", 40)
                self.assertEqual(end, "left")
                shown = uris[uris.index(path):]
                self.assertEqual(shown, [path] + [path + pk + "/" for pk in pks[1:]] + [leave])
                self.assertEqual([q["after"] for q in queries], pks[1:-1:2])

    def test_tab_loads_its_next_page_on_scroll(self):
        pks = [f["post"] for f in self.svc.admin("webapp-files?kind=reels")["files"]]
        _, end, queries = self.drive("/demo_user/reels/", "scroll", 8)
        self.assertEqual(end, "gave up")  # a tab stays where it is
        # 5 reels: 3 in the page, the other 2 in one query after the third; and the suggestion.
        self.assertEqual([base64.urlsafe_b64decode(q["after"] + "==").decode() for q in queries if "after" in q],
                         ["AQC" + pks[2]])
        self.assertEqual(len(queries), 2)
