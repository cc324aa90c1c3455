#!/usr/bin/env bash
# Configures (once) and builds fuzz targets of a source tree with clang, libFuzzer and
# ASan/UBSan, as fuzz/run.sh and fuzz/compare.sh both need it.
#
#   fuzz/build.sh SOURCE_DIR BUILD_DIR TARGET...
#
# Uses ccache when it is installed. Builds under `nice -n 19` (shared machine).
set -euo pipefail
SRC="$1"
B="$2"
shift 2
FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$B/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$SRC" -B "$B" -DALBUMORA_FUZZ=ON -DALBUMORA_GUI=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS=$FLAGS" "-DCMAKE_CXX_FLAGS=$FLAGS" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" "${LAUNCHER[@]}" >/dev/null
fi
nice -n 19 cmake --build "$B" -j2 --target "$@" >/dev/null
