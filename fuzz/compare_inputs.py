#!/usr/bin/env python3
"""Writes a fixed, reproducible set of Instagram fuzz inputs for timing fuzz/compare.sh.

    fuzz/compare_inputs.py OUT_DIR [COUNT]

The same seed always gives the same files. A third are whole pages in the shape the service
sends (post view, query answer and profile page, as the seeds hold them), a third are such
pages with random damage (cut, flipped, spliced bytes) and a third are random bytes. No input
is longer than 4096 bytes, libFuzzer's default cap for this corpus, so the set weighs inputs
as a fuzzing run does.
"""
import os
import random
import sys

MAX_LEN = 4096
CAPTION_PARTS = ["Photo", "\\\\u98ce\\\\u666f", "../..", "/etc/passwd", "a/b", "?1?2", "..", " ",
                 "\\\\u0000", "CON", "名字", "\\\\ud83d\\\\ude00", "x" * 40]


def post(rnd, n):
    caption = " ".join(rnd.choice(CAPTION_PARTS) for _ in range(rnd.randint(0, 4)))
    video = rnd.random() < 0.2
    host = rnd.choice(["http:\\\\/\\\\/h.com\\\\/hphotos-xaf1", "http://h/hphotos-xaf1", "http://x.test"])
    name = rnd.choice([f"{n}_n.jpg", f"{n}.png", "..", f"{n}"])
    return ('{"id": "%d", "__typename": "GraphImage", "code": "C%d", "date": 1480432000, '
            '"caption": "%s", "owner": {"id": "824759849"}, "is_video": %s, '
            '"display_src": "%s\\\\/t51.2885-15\\\\/s640x640\\\\/e35\\\\/%s"}'
            % (n, n, caption, "true" if video else "false", host, name))


def media(rnd, first, count):
    cursor = rnd.choice(['"AQ3"', '""', "null", '"A}Q"'])
    nodes = ", ".join(post(rnd, first + i) for i in range(count))
    return ('{"media": {"count": 9, "page_info": {"has_previous_page": false, "end_cursor": %s, '
            '"has_next_page": %s}, "nodes": [%s]}, "status": "ok"}'
            % (cursor, rnd.choice(["true", "false"]), nodes))


def page_input(rnd):
    view = rnd.choice(['{"media": {"id": "4", "is_video": true, "video_url": "http://h/t50/4_n.mp4"}}',
                       '{"media": {"video_url": "short"}}', ""])
    query = rnd.choice([media(rnd, 100, rnd.randint(0, 6)), '{"message": "syntax error", "status": "fail"}'])
    profile = ('<html><script>window._sharedData = {"entry_data": {"ProfilePage": [{"user": '
               '{"id": "824759849", %s}}]}};</script></html>' % media(rnd, 1, rnd.randint(0, 8))[1:-1])
    data = ("%s\\ %s\\ %s" % (view, query, profile)).encode()
    return data[:MAX_LEN - 2] + bytes([rnd.randrange(256), rnd.randrange(256)])


def damaged_input(rnd):
    data = bytearray(page_input(rnd))
    for _ in range(rnd.randint(1, 12)):
        op = rnd.randrange(3)
        pos = rnd.randrange(len(data))
        if op == 0:
            data[pos] = rnd.randrange(256)
        elif op == 1:
            del data[pos:pos + rnd.randint(1, 200)]
        else:
            other = page_input(rnd)
            start = rnd.randrange(len(other))
            data[pos:pos] = other[start:start + rnd.randint(1, 300)]
        if not data:
            data = bytearray(b"\0")
    return bytes(data[:MAX_LEN])


def random_input(rnd):
    return bytes(rnd.randrange(256) for _ in range(rnd.randint(0, rnd.choice([64, 512, MAX_LEN]))))


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 450
    rnd = random.Random(20261212)
    os.makedirs(out, exist_ok=True)
    makers = [page_input, damaged_input, random_input]
    for i in range(count):
        with open(os.path.join(out, "in%04d" % i), "wb") as f:
            f.write(makers[i % 3](rnd))


if __name__ == "__main__":
    main()
