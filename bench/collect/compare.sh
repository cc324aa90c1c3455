#!/bin/bash
# Two builds of albumora-bench-collect side by side in one run: each round runs both, alternating
# which goes first, on every profile size, with the same shortened pauses, so the shared machine's
# noise falls on both alike. Prints every figure line, labelled, then the median of each figure
# per build and size.
#
#   bench/collect/compare.sh LABEL_A BENCH_A LABEL_B BENCH_B [ROUNDS] [SIZES] [PAUSE]
#   (defaults: 3 rounds, sizes "200 2000", pause 200-300 ms)
set -euo pipefail
[ $# -ge 4 ] || { sed -n 2,8p "$0"; exit 2; }
labelA=$1 benchA=$2 labelB=$3 benchB=$4
rounds=${5:-3} sizes=${6:-"200 2000"} pause=${7:-200-300}
out=$(mktemp)
trap 'rm -f "$out"' EXIT

for ((round = 1; round <= rounds; round++)); do
    if ((round % 2)); then order="A B"; else order="B A"; fi
    for size in $sizes; do
        for which in $order; do
            if [ "$which" = A ]; then label=$labelA bench=$benchA; else label=$labelB bench=$benchB; fi
            line=$("$bench" --posts "$size" --pause "$pause" 2>/dev/null | grep '^collect ' || true)
            echo "$label round=$round $line" | tee -a "$out"
        done
    done
done

echo
echo "median per build and size:"
python3 - "$out" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    parts = line.split()
    fields = dict(p.split("=", 1) for p in parts[1:] if "=" in p)
    if "posts" not in fields:
        continue
    rows.setdefault((parts[0], int(fields["posts"])), []).append(fields)
keys = ["end", "wall_s", "outside_pauses_s", "outside_share_pct", "wall_ms_per_page", "outside_ms_per_page",
        "load_ms_mean", "peak_tree_rss_mb", "peak_tree_pss_mb", "peak_top_rss_mb"]
for (label, posts), runs in sorted(rows.items()):
    cells = []
    for k in keys:
        vals = [r[k] for r in runs if k in r]
        try:
            cells.append(f"{k}={statistics.median(float(v) for v in vals):g}")
        except ValueError:
            cells.append(f"{k}={','.join(sorted(set(vals)))}")
    print(f"{label} posts={posts} runs={len(runs)} " + " ".join(cells))
PY
