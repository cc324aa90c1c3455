#!/usr/bin/env bash
# What `cmake --install` (and so the package) puts where, checked in a scratch prefix:
#   layout.sh BUILD_DIR
# every file a user's system needs, icons of the size their folder names, gzipped manual pages
# carrying the project's version, a desktop entry and metadata their validators accept (when
# those validators are installed), and a bash completion that offers every option and value
# `albumora-cli --help` lists.
set -euo pipefail
build="$(cd "${1:?usage: layout.sh BUILD_DIR}" && pwd)"
prefix="$(mktemp -d /tmp/albumora-layout-XXXXXX)"
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"

for f in bin/albumora bin/albumora-cli share/applications/albumora.desktop \
  share/metainfo/io.github.albumora.albumora.metainfo.xml \
  share/man/man1/albumora.1.gz share/man/man1/albumora-cli.1.gz \
  share/bash-completion/completions/albumora-cli \
  share/doc/albumora/copyright share/doc/albumora/changelog.gz; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/bin/albumora" ] && [ -x "$prefix/bin/albumora-cli" ] || fail "the programs are not executable"

# Each icon must be as large as the folder it sits in says, or the theme scales the wrong one.
for px in 16 32 48 128; do
  icon="$prefix/share/icons/hicolor/${px}x${px}/apps/albumora.png"
  size="$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not-png")' "$icon" 2>/dev/null || echo missing)"
  [ "$size" = "${px}x${px}" ] || fail "icon ${px}x${px}: $size"
done

for page in albumora albumora-cli; do
  gz="$prefix/share/man/man1/$page.1.gz"
  th="$(gzip -dc "$gz" 2>/dev/null | sed -n '/^\.TH /{p;q}')"
  [[ "$th" == *"\"Albumora $version\""* ]] || fail "$page.1.gz: title line '$th' lacks version $version"
done

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/albumora.desktop" || fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix"/share/metainfo/*.metainfo.xml >/dev/null ||
    fail "appstreamcli validate: $(appstreamcli validate --no-net "$prefix"/share/metainfo/*.metainfo.xml)"
  grep -q "<release version=\"$version\"" "$prefix"/share/metainfo/*.metainfo.xml ||
    fail "the metadata has no release entry for $version"
fi

# The completion against the program's own option list: every option, and the values of the
# options that take one of a fixed set (shown as "--opt a|b|c").
complete_word() { # complete_word WORD... : what the completion offers for the last word
  bash -c 'source "$1"; shift; COMP_WORDS=(albumora-cli "$@"); COMP_CWORD=$#; _albumora_cli
    printf "%s\n" "${COMPREPLY[@]}"' _ "$prefix/share/bash-completion/completions/albumora-cli" "$@"
}
help="$("$prefix/bin/albumora-cli" --help)"
options="$(sed -n 's/^  \(-[^ ].*\)$/\1/p' <<<"$help" | sed 's/   .*//' | grep -o -- '--[a-z][a-z-]*' | sort -u)"
[ -n "$options" ] || fail "no options found in albumora-cli --help"
for opt in $options; do
  grep -qx -- "$opt" <<<"$(complete_word "$opt")" || fail "the completion does not offer $opt"
done
while read -r opt values; do
  offered="$(complete_word "$opt" "" | sort | tr '\n' '|')"
  wanted="$(tr '|' '\n' <<<"$values" | sort | tr '\n' '|')"
  [ "$offered" = "$wanted" ] || fail "$opt completes '$offered', the program takes '$wanted'"
done < <(grep -oE -- '--[a-z-]+ [a-z]+(\|[a-z]+)+' <<<"$help")

[ "$failures" = 0 ] || exit 1
echo "layout of $version: $(find "$prefix" -type f | wc -l) files, $(wc -w <<<"$options") options completed"
