#!/usr/bin/env bash
# Smoke run of every fuzz target, for CI: builds the targets with clang (libFuzzer, ASan, UBSan)
# in a build folder of its own, then runs each for a few seconds on its seeds, two at a time.
# Exit status 1 when a target does not build, crashes, leaks or breaks one of its properties;
# the failing target's log tail and input are printed.
#
#   scripts/fuzz-smoke.sh [SECONDS_PER_TARGET]      (default 10)
#
# The build folder is $ALBUMORA_FUZZ_SMOKE_DIR, else build-fuzz-smoke/ in the source tree. The
# seeds in fuzz/corpus/<target>/ are only read. Optimised lightly and without debug information,
# so that the build stays short on a small machine; ccache is used when installed.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECS="${1:-10}"
B="${ALBUMORA_FUZZ_SMOKE_DIR:-$ROOT/build-fuzz-smoke}"
TARGETS=(fuzz_text_cutting fuzz_codecs fuzz_decode fuzz_valid_name fuzz_ini fuzz_softdat fuzz_cookies
         fuzz_instagram fuzz_web_media)
JOBS=2

command -v clang++ >/dev/null || { echo "fuzz-smoke: clang++ is not installed" >&2; exit 2; }
FLAGS="-O1 -g0 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
LAUNCHER=()
command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
start=$SECONDS
# A build type of its own: no -O2 -g -DNDEBUG from the usual ones, assertions stay on; the core
# is built once for all targets.
mkdir -p "$B"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$B" -DALBUMORA_FUZZ=ON -DALBUMORA_FUZZ_ONE_CORE=ON -DALBUMORA_GUI=OFF \
  -DCMAKE_BUILD_TYPE=FuzzSmoke "-DCMAKE_C_FLAGS=$FLAGS" "-DCMAKE_CXX_FLAGS=$FLAGS" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" "${LAUNCHER[@]}" >"$B/configure.log" 2>&1 ||
  { echo "fuzz-smoke: configure failed" >&2; tail -30 "$B/configure.log" >&2; exit 2; }
if ! cmake --build "$B" -j"$JOBS" --target "${TARGETS[@]}" >"$B/build.log" 2>&1; then
  echo "fuzz-smoke: build failed" >&2
  grep -E "error|Error" "$B/build.log" | head -40 >&2
  exit 1
fi
echo "fuzz-smoke: built in $((SECONDS - start)) s"

# Scratch folders of the targets (settings files, album folders) stay inside the build folder.
export TMPDIR="$B/tmp"
rm -rf "$B/tmp" "$B/corpus" "$B/artifacts"
mkdir -p "$B/tmp"

run_one() {
  local t="$1"
  local corpus="$B/corpus/$t" art="$B/artifacts/$t/"
  mkdir -p "$corpus" "$art"
  local dict=()
  [ -f "$ROOT/fuzz/$t.dict" ] && dict=("-dict=$ROOT/fuzz/$t.dict")
  # The seeds come second: read, never written. A hang longer than 25 s is a finding too.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    timeout $((SECS + 120)) "$B/fuzz/$t" -max_total_time="$SECS" -timeout=25 -rss_limit_mb=2048 \
    "${dict[@]}" -artifact_prefix="$art" "$corpus" "$ROOT/fuzz/corpus/$t" >"$B/$t.log" 2>&1
  local rc=$?
  local runs
  runs=$(grep -oE '^#[0-9]+' "$B/$t.log" | tail -1)
  if [ $rc -ne 0 ]; then
    printf '%-18s FAILED (exit %d)\n' "$t" "$rc"
    tail -25 "$B/$t.log"
    find "$art" -type f -exec sh -c 'echo "input $1:"; od -c "$1" | head -20' _ {} \;
  else
    printf '%-18s ok  %s runs\n' "$t" "${runs#\#}"
  fi
  return $rc
}

status=0
running=0
for t in "${TARGETS[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
echo "fuzz-smoke: $((SECONDS - start)) s in all"
exit $status
