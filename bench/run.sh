#!/usr/bin/env bash
# Runs every benchmark and prints one table of figures and ratios, headed by the machine's facts.
#
#   bench/run.sh            (builds what it needs in build-bench/, Release)
#   bench/run.sh download   (only the downloads; likewise naming, grid, profile, collect, or several)
#
# - downloads: 2,000 pictures of 20-300 KB from a loopback server with 20 ms per response, at 5
#   and 15 threads, in the same run: ours with the default read pause, ours with the pause off,
#   ours with the pause off and no data sync (what syncing each picture costs), the HTTP layer
#   alone on long-lived threads (what a thread per picture costs), aria2c and wget2, with the
#   latency floor and the latency-plus-pause floor; best of 3 rounds (bench/download);
# - naming of 10,000 and 100,000 pictures through AddPicToJob (bench/download);
# - the grid on 100,000 rows under a virtual display (bench/grid);
# - a whole profile: albumora-cli against the substitute service, 2,000 posts, zero latency;
#   time spent outside the adapter's described pauses, and peak memory (bench/profile);
# - the browser route's collect: the headless engine scrolls a 2,000-post profile of the
#   substitute's web app, logged in; time outside its 3-6 s pauses between scrolls (goal: at most
#   5 % of the collect) and peak memory of the whole process tree (goal: 400 MB)
#   (bench/collect; about 13 minutes with the real pauses; ALBUMORA_BENCH_COLLECT_PAUSE=MIN-MAX
#   in ms shortens them).
# Full outputs of each benchmark are kept in build-bench/bench-*.txt.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
B="$ROOT/build-bench"
JOBS="$(nproc)"
PARTS="${*:-download naming grid profile collect}"
want() { [[ " $PARTS " == *" $1 "* ]]; }

LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release "${LAUNCHER[@]}" >/dev/null
cmake --build "$B" -j"$JOBS" --target albumora-bench-download albumora-cli >/dev/null
if want collect; then
  cmake --build "$B" -j"$JOBS" --target albumora-bench-collect >/dev/null
fi
GRID=0
if want grid; then
  GRID=1
  cmake --build "$B" -j"$JOBS" --target albumora-bench-grid >/dev/null 2>&1 || GRID=0
fi

cpu="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
mem="$(awk '/MemTotal/ {printf "%.1f GB", $2 / 1048576}' /proc/meminfo)"
echo "Machine: $(nproc) hardware threads, ${cpu:-unknown CPU}, $mem RAM, $(uname -sr); load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Peers: $(aria2c --version 2>/dev/null | head -1), $(wget2 --version 2>/dev/null | head -1)"

DL=()
want download || DL+=(--naming-only)
want naming || DL+=(--download-only)
if want download || want naming; then
  echo "... downloads and naming (bench/download)" >&2
  "$B/bench/download/albumora-bench-download" "${DL[@]}" >"$B/bench-download.txt" 2>&1
else
  : >"$B/bench-download.txt"
fi
if ! want grid; then
  echo "grid benchmark not asked for" >"$B/bench-grid.txt"
elif [ "$GRID" = 1 ]; then
  echo "... grid (bench/grid, under xvfb-run)" >&2
  xvfb-run -a "$B/bench/grid/albumora-bench-grid" >"$B/bench-grid.txt" 2>&1 || echo "grid benchmark failed" >"$B/bench-grid.txt"
else
  echo "grid benchmark not built (needs the wx GUI build)" >"$B/bench-grid.txt"
fi
if want profile; then
  echo "... whole profile (bench/profile)" >&2
  python3 "$ROOT/bench/profile/bench_profile.py" --cli "$B/albumora-cli" >"$B/bench-profile.txt" 2>&1
else
  echo "not asked for" >"$B/bench-profile.txt"
fi

if want collect; then
  echo "... collect of a whole profile in the headless engine (bench/collect)" >&2
  PAUSE=()
  if [ -n "${ALBUMORA_BENCH_COLLECT_PAUSE:-}" ]; then PAUSE=(--pause "$ALBUMORA_BENCH_COLLECT_PAUSE"); fi
  "$B/bench/collect/albumora-bench-collect" --posts 2000 "${PAUSE[@]}" >"$B/bench-collect.txt" 2>&1 || true
else
  echo "not asked for" >"$B/bench-collect.txt"
fi

python3 - "$B" <<'PY'
import re, sys
B = sys.argv[1]
rows = []
dl = open(f"{B}/bench-download.txt").read()
for sec in re.split(r"^(?=Download of )", dl, flags=re.M)[1:]:
    head = re.match(r"Download of (\d+) pictures \(([\d]+)-([\d]+) KB", sec)
    what = f"{head.group(1)} x {head.group(2)}-{head.group(3)} KB" if head else "download"
    for m in re.finditer(r"^\| (\d+) \| ([^|]+?) \| ([\d.]+) \| (\d+) \| ([\d.]*) ?\| ([^|]*?) ?\| ([\d.]+) \| ([\d.]*) ?\|", sec, re.M):
        n, prog, wall, pps, rss, complete, rw, rr = m.groups()
        if prog.startswith("floor"):
            rows.append((f"download {what}, {n} threads", prog, f"{wall} s, {pps} pictures/s", f"wall {rw}x wget2"))
        else:
            rows.append((f"download {what}, {n} threads", prog,
                         f"{wall} s, {pps} pictures/s, {rss} MB peak, {complete} complete",
                         f"wall {rw}x, RSS {rr}x wget2"))
n10 = re.search(r"^\| 10,000 \| ([\d.]+) \|", dl, re.M)
n100 = re.search(r"^\| 100,000 \| ([\d.]+) \|", dl, re.M)
if n10 and n100:
    rows.append(("naming", "10,000 / 100,000 pictures", f"{n10.group(1)} s / {n100.group(1)} s",
                 f"100k/10k = {float(n100.group(1)) / float(n10.group(1)):.1f} (10 = linear)"))
grid = open(f"{B}/bench-grid.txt").read()
for line in grid.splitlines():
    m = re.match(r"^\s+(.+?)\s{2,}([\d.]+ ms.*)$", line)
    if m:
        rows.append(("grid 100,000 rows", m.group(1), m.group(2), ""))
p100 = re.search(r"paint one screen, 100 rows\s+([\d.]+)", grid)
pbig = re.search(r"paint one screen, \d+ rows\s+([\d.]+)", grid)
if p100 and pbig and float(p100.group(1)) > 0:
    rows.append(("grid", "paint 100,000 rows vs 100 rows", "", f"{float(pbig.group(1)) / float(p100.group(1)):.2f}x"))
prof = open(f"{B}/bench-profile.txt").read()
m = re.search(r"^profile (.*)$", prof, re.M)
if prof.strip() == "not asked for":
    pass
elif m:
    kv = dict(x.split("=", 1) for x in m.group(1).split())
    rows.append(("whole profile", f"albumora-cli, {kv['posts']} posts ({kv['videos']} videos), {kv['threads']} threads",
                 f"{kv['wall_s']} s wall, {kv['pauses_s']} s described pauses, {kv['peak_rss_mb']} MB peak",
                 f"{kv['outside_pauses_s']} s outside the pauses; {kv['files']} files, exit {kv['exit']}"))
else:
    rows.append(("whole profile", "failed", prof.strip()[-300:], ""))
col = open(f"{B}/bench-collect.txt").read()
m = re.search(r"^collect (.*)$", col, re.M)
if col.strip() == "not asked for":
    pass
elif m:
    kv = dict(x.split("=", 1) for x in m.group(1).split())
    rows.append(("collect (headless engine)", f"{kv['posts']} posts, pauses {kv['pause']} ms, end {kv['end']}",
                 f"{kv['wall_s']} s wall, {kv['pauses_s']} s pauses, {kv['peak_rss_mb']} MB peak (with helpers)",
                 f"{kv['outside_pauses_s']} s outside the pauses = {kv['outside_share_pct']} % (goal 5 %); "
                 f"with the page loads inside the pauses {kv['load_share_pct']} % (mean {kv['load_ms_mean']} ms); {kv['items']} items"))
else:
    rows.append(("collect (headless engine)", "failed", col.strip()[-300:], ""))
print()
print("| benchmark | what | figures | ratio |")
print("|---|---|---|---|")
for r in rows:
    print("| " + " | ".join(r) + " |")
PY
echo
echo "Full outputs: $B/bench-download.txt, $B/bench-grid.txt, $B/bench-profile.txt, $B/bench-collect.txt"
