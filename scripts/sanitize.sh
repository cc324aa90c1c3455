#!/usr/bin/env bash
# Builds the whole project with a sanitizer and runs the whole CTest suite under it.
#
#   scripts/sanitize.sh address   AddressSanitizer + UndefinedBehaviorSanitizer, in build-asan/
#   scripts/sanitize.sh thread    ThreadSanitizer, in build-tsan/
#   scripts/sanitize.sh all       both, one after the other (the default)
#
# Extra arguments go to ctest (e.g. -R core). Builds and tests run under `nice -n 19`, with
# ccache when it is installed. JOBS sets the parallelism (default: the number of cores).
#
# The desktop program and its GUI tests are built and run by default (each GUI test in its own
# Xvfb display, as in the normal suite). ALBUMORA_SANITIZE_GUI=OFF builds only the wx-free core,
# its tests and the command-line front end (in build-asan-core/ or build-tsan-core/): what CI
# runs on every submission.
#
# Suppressions live in scripts/sanitizers/ (lsan.supp, tsan.supp). Each entry names a function
# (or, where the frames are private and unsymbolised, a library) of a system library that is not
# built with the sanitizer, with a comment saying why the finding is not ours; never our code.
# LeakSanitizer needs whole allocation stacks to match those names, so ASan unwinds the slow,
# exact way (fast_unwind_on_malloc=0); that makes painting several times slower, so
# grid.GridInteraction.HoldingBelowTheGridAutoScrollsAndExtends is left out under ASan with the
# GUI: its 25 ms autoscroll timer then outlasts each repaint and wxYield in the test never returns.
# TSan's reports of mutex misuse are off: GLib-based libraries lock mutexes TSan never saw
# created (GLib's own locks are futexes it does not understand), and every GUI test would stop
# at start-up; data races and lock-order problems are still reported.
# Every sanitizer report is also written to $B/sanitizer-logs/ (one file per process, the
# command-line front end that end-to-end tests start included).
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
WHICH="${1:-all}"
shift || true
JOBS="${JOBS:-$(nproc)}"

run() {
  local kind="$1" dir="$2"
  shift 2
  local gui="${ALBUMORA_SANITIZE_GUI:-ON}"
  [ "$gui" = ON ] || dir="$dir-core"
  local B="$ROOT/$dir"
  echo "== $kind sanitizer: configuring and building $dir"
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S "$ROOT" -B "$B" -DALBUMORA_SANITIZE="$kind" -DALBUMORA_GUI="$gui" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null || return 2
  nice -n 19 cmake --build "$B" -j"$JOBS" >"$B/build.log" 2>&1 || { tail -30 "$B/build.log"; return 2; }

  local S="$ROOT/scripts/sanitizers" L="$B/sanitizer-logs"
  rm -rf "$L" && mkdir -p "$L"
  local exclude=()
  [ "$kind" = address ] && [ "$gui" = ON ] &&
    exclude=(-E '^grid\.GridInteraction\.HoldingBelowTheGridAutoScrollsAndExtends$')
  local start=$SECONDS
  echo "== $kind sanitizer: ctest in $dir"
  (
    cd "$B" &&
      ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0:malloc_context_size=100:log_path=$L/asan" \
      LSAN_OPTIONS="suppressions=$S/lsan.supp:print_suppressions=0" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$L/ubsan" \
      TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:report_mutex_bugs=0:suppressions=$S/tsan.supp:log_path=$L/tsan" \
      nice -n 19 ctest --output-on-failure -j"$JOBS" --timeout 900 "${exclude[@]}" "$@"
  )
  local rc=$?
  # A report from a process whose test still passed (a child, or a leak at exit) fails the run too.
  if [ -n "$(ls -A "$L")" ]; then
    echo "== $kind sanitizer: reports in $L:"
    grep -h '^SUMMARY' "$L"/* | sort | uniq -c
    [ $rc -ne 0 ] || rc=1
  fi
  echo "== $kind sanitizer: ctest exit status $rc after $((SECONDS - start)) s"
  return $rc
}

status=0
case "$WHICH" in
  address) run address build-asan "$@" || status=1 ;;
  thread) run thread build-tsan "$@" || status=1 ;;
  all)
    run address build-asan "$@" || status=1
    run thread build-tsan "$@" || status=1
    ;;
  *) echo "usage: $0 [address|thread|all] [ctest arguments]" >&2; exit 2 ;;
esac
exit $status
