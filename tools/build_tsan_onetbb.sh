#!/usr/bin/env bash
# Builds oneTBB with ThreadSanitizer into PREFIX, from the source of the very
# libtbb-dev this machine has installed. Debian's libtbb is not instrumented,
# so a sanitized test would neither see how oneTBB's threads hand work to one
# another nor its own accesses, and reports races that are not there.
#
# The source comes through the package manager: `apt-get source` over
# deb-src entries made from this machine's own configured sources, with an
# apt state of its own in a temporary folder, so the system's apt setup and
# lists stay as they are; apt checks the files against the archive's signed
# index. PREFIX/libtbb-dev-version records the version built: a later run
# with the same libtbb-dev does nothing, another version is built afresh.
#
#   tools/build_tsan_onetbb.sh build-tsan/onetbb
set -euo pipefail
prefix=$1

version=$(dpkg-query -W -f='${Version}' libtbb-dev 2>/dev/null || true)
source_package=$(dpkg-query -W -f='${source:Package}' libtbb-dev 2>/dev/null || true)
source_version=$(dpkg-query -W -f='${source:Version}' libtbb-dev 2>/dev/null || true)
if [ -z "$version" ] || [ -z "$source_package" ]; then
  echo "build_tsan_onetbb: libtbb-dev is not installed" >&2
  exit 1
fi
if [ -e "$prefix/lib/cmake/TBB/TBBConfig.cmake" ] && [ "$(cat "$prefix/libtbb-dev-version" 2>/dev/null)" = "$version" ]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
# apt fetches as its sandbox user when run as root.
chmod 755 "$work"
if id _apt >/dev/null 2>&1 && [ "$(id -u)" -eq 0 ]; then chown -R _apt "$work/lists" "$work/cache" "$work/src"; fi

# Every "deb" entry the machine uses, as a "deb-src" entry: one-line lists
# and deb822 .sources files alike (apt reads no other names).
shopt -s nullglob
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  if [ -r "$list" ]; then sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list"; fi
done >"$work/sources.list"
n=0
for sources in /etc/apt/sources.list.d/*.sources; do
  n=$((n + 1))
  # Stanzas whose Types hold deb get Types: deb-src; the others are dropped.
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       {
         keep = 0; out = ""
         count = split($0, lines, "\n")
         for (i = 1; i <= count; i++) {
           line = lines[i]
           if (line ~ /^Types:/) {
             if (line ~ /[[:space:]]deb([[:space:]]|$)/) keep = 1
             line = "Types: deb-src"
           }
           out = out line "\n"
         }
         if (keep) printf "%s\n", out
       }' "$sources" >"$work/sources.list.d/$n.sources"
done

apt_private=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts="$work/sources.list.d"
             -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache")
# A configured source that offers no source packages fails alone; apt-get
# source below says so if the one needed is missing.
apt-get "${apt_private[@]}" -qq update || echo "build_tsan_onetbb: some source indexes could not be fetched" >&2
(cd "$work/src" && apt-get "${apt_private[@]}" -qq source "$source_package=$source_version" >/dev/null)
tree=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$source_package-*" | head -n 1)
[ -n "$tree" ] || { echo "build_tsan_onetbb: apt-get source gave no $source_package tree" >&2; exit 1; }

rm -rf "$prefix"
cmake -S "$tree" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTBB_SANITIZE=thread -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF -DTBBMALLOC_BUILD=OFF \
  -DCMAKE_INSTALL_PREFIX="$(realpath -m "$prefix")" >/dev/null
cmake --build "$work/build" -j "${VANTREL_JOBS:-$(nproc)}" >/dev/null
cmake --install "$work/build" >/dev/null
echo "$version" >"$prefix/libtbb-dev-version"
