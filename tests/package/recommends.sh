#!/usr/bin/env bash
# The package's rule for libraries a program may load by name (cmake/PackageRecommends.cmake):
# a library a program links is left to dpkg-shlibdeps (a dependency), one a program only names
# becomes a Recommends, one it neither links nor names is not mentioned at all.
#   recommends.sh SOURCE_DIR
# Small C programs stand in for ours; a stub library with a made-up soname and package name stands
# in for an optional library (none is optional today, so the sample names no real one).
set -euo pipefail
src="$(cd "${1:?usage: recommends.sh SOURCE_DIR}" && pwd)"
work="$(mktemp -d /tmp/albumora-recommends-XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work"
soname=libsample-engine-1.so.0
package=libsample-engine-1-0
echo 'int engine_stub(void) { return 0; }' >stub.c
cc -shared -fPIC -Wl,-soname,$soname -o $soname stub.c
echo 'int main(void) { return 0; }' >plain.c
echo "#include <dlfcn.h>
int main(void) { return dlopen(\"$soname\", RTLD_NOW) ? 0 : 1; }" >named.c
echo 'int engine_stub(void); int main(void) { return engine_stub(); }' >linked.c
cc -o plain plain.c
cc -o named named.c -ldl
cc -o linked linked.c "./$soname"

recommends() { # recommends PROGRAM...: the Recommends the rule makes for these programs
  printf 'set(ALBUMORA_PACKAGED_PROGRAMS "%s")\nset(ALBUMORA_OPTIONAL_LIBRARIES "%s=%s")\ninclude("%s")\nmessage("[${CPACK_DEBIAN_PACKAGE_RECOMMENDS}]")\n' \
    "$(IFS=';'; echo "$*")" "$soname" "$package" "$src/cmake/PackageRecommends.cmake" >probe.cmake
  cmake -P probe.cmake 2>&1 | sed -n 's/^\[\(.*\)\]$/\1/p'
}
failures=0
while read -r want programs; do
  [ "$want" = - ] && want=""
  # shellcheck disable=SC2086
  got="$(recommends $(for p in $programs; do echo "$work/$p"; done))"
  if [ "$got" = "$want" ]; then echo "ok: $programs -> '$got'"; else
    echo "FAIL: $programs -> '$got', expected '$want'" >&2; failures=$((failures + 1)); fi
done <<'EOF'
-                     plain
libsample-engine-1-0  named
-                     linked
-                     named linked
libsample-engine-1-0  plain named
EOF
[ "$failures" = 0 ]
