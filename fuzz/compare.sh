#!/usr/bin/env bash
# Times the Instagram fuzz target per input against the target as it stood at commit 79dd548
# (which fetched every page from a loopback server stand-in), same machine, same run, same inputs:
# the seeds plus the fixed set that fuzz/compare_inputs.py writes.
#
#   fuzz/compare.sh [ROUNDS]
#
# Each round runs both binaries in libFuzzer's file mode (every input N times, N chosen so an
# input takes about 40 ms in all) and sums the milliseconds libFuzzer reports per input. Old
# and new alternate, ROUNDS times (default 3); the median round counts. The old binary is built
# once from a throwaway worktree and kept as build-fuzz/fuzz_instagram-79dd548; OLD_BIN=path
# uses another one.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
ROUNDS="${1:-3}"
OLD_REV=79dd548
B="$ROOT/build-fuzz"
WORK="$(mktemp -d)"
cleanup() {
  if [ -d "$WORK/old" ]; then
    git -C "$ROOT" worktree remove --force "$WORK/old" || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

"$ROOT/fuzz/build.sh" "$ROOT" "$B" fuzz_instagram
NEW_BIN="$B/fuzz/fuzz_instagram"
OLD_BIN="${OLD_BIN:-$B/fuzz_instagram-$OLD_REV}"
if [ ! -x "$OLD_BIN" ]; then
  echo "building the target of $OLD_REV ..."
  git -C "$ROOT" worktree add --detach "$WORK/old" "$OLD_REV" >/dev/null 2>&1
  "$ROOT/fuzz/build.sh" "$WORK/old" "$WORK/old/build-fuzz" fuzz_instagram
  cp "$WORK/old/build-fuzz/fuzz/fuzz_instagram" "$OLD_BIN"
  git -C "$ROOT" worktree remove --force "$WORK/old"
fi

mkdir -p "$WORK/inputs"
cp "$ROOT"/fuzz/corpus/fuzz_instagram/* "$WORK/inputs/"
python3 "$ROOT/fuzz/compare_inputs.py" "$WORK/inputs"
INPUTS=("$WORK"/inputs/*)

# Microseconds per input for BIN with every input run RUNS times.
per_input_us() {
  local bin="$1" runs="$2"
  ASAN_OPTIONS=detect_leaks=1 "$bin" -runs="$runs" "${INPUTS[@]}" 2>&1 |
    awk -v runs="$runs" '/^Executed / { ms += $(NF - 1); n++ }
                         END { if (n == 0) exit 1; printf "%.2f\n", ms * 1000 / (n * runs) }'
}

# Repeats per input so that one input takes about 40 ms: short per-input times stay well above
# the millisecond libFuzzer rounds to.
repeats_for() {
  local us
  us=$(per_input_us "$1" 5)
  awk -v us="$us" 'BEGIN { r = int(40000 / (us > 1 ? us : 1)) + 1; print (r < 5 ? 5 : r) }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "inputs: ${#INPUTS[@]}"
OLD_RUNS=$(repeats_for "$OLD_BIN")
NEW_RUNS=$(repeats_for "$NEW_BIN")
old_times=()
new_times=()
for ((i = 1; i <= ROUNDS; i++)); do
  o=$(per_input_us "$OLD_BIN" "$OLD_RUNS")
  n=$(per_input_us "$NEW_BIN" "$NEW_RUNS")
  printf 'round %d: old %10.2f us/input (x%d)   new %10.2f us/input (x%d)\n' "$i" "$o" "$OLD_RUNS" "$n" "$NEW_RUNS"
  old_times+=("$o")
  new_times+=("$n")
done
OLD=$(printf '%s\n' "${old_times[@]}" | median)
NEW=$(printf '%s\n' "${new_times[@]}" | median)
printf 'old (%s): %10.2f us per input\n' "$OLD_REV" "$OLD"
printf 'new (%s): %10.2f us per input\n' "$(git -C "$ROOT" rev-parse --short HEAD)" "$NEW"
awk -v o="$OLD" -v n="$NEW" 'BEGIN { printf "ratio old/new: %.1fx\n", o / n }'
