#!/usr/bin/env bash
# Builds oneTBB with ThreadSanitizer into PREFIX (once; a later run finds it).
# Debian's libtbb is not instrumented, so a sanitized test would neither see
# how oneTBB's threads hand work to one another nor its own accesses, and
# reports races that are not there. This builds the very release Debian ships,
# from Debian's source archive, checked against its SHA-256 before use.
#
#   tools/build_tsan_onetbb.sh build-tsan/onetbb
set -euo pipefail
prefix=$1
version=2021.8.0
sha256=7e9111b8bb59c8800bf6d0b06afe7b0891937443d2dae1ee1101c8e2ede6a7ef
url=http://deb.debian.org/debian/pool/main/o/onetbb/onetbb_${version}.orig.tar.xz

[ -e "$prefix/lib/cmake/TBB/TBBConfig.cmake" ] && exit 0
installed=$(dpkg-query -W -f='${Version}' libtbb-dev 2>/dev/null || true)
case "$installed" in
  "$version"*) ;;
  *) echo "build_tsan_onetbb: libtbb-dev is '$installed', this builds $version for the sanitized tests" >&2 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
curl -fsSL --retry 3 -o "$work/onetbb.tar.xz" "$url"
echo "$sha256  $work/onetbb.tar.xz" | sha256sum --check --quiet
tar -xJf "$work/onetbb.tar.xz" -C "$work"
cmake -S "$work/oneTBB-$version" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTBB_SANITIZE=thread -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF -DTBBMALLOC_BUILD=OFF \
  -DCMAKE_INSTALL_PREFIX="$(realpath -m "$prefix")" >/dev/null
cmake --build "$work/build" -j "${VANTREL_JOBS:-$(nproc)}" >/dev/null
cmake --install "$work/build" >/dev/null
