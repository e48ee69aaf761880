#!/usr/bin/env bash
# Installs a build into a temporary prefix and runs the installed renderer on an
# example, then builds the Debian package and checks what it holds and needs.
#   bash tools/check_install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: tools/check_install.sh BUILD_DIR}

fail() { echo "check_install: $*" >&2; exit 1; }

prefix=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/vantrel bin/vantrel-render share/applications/vantrel.desktop \
            share/icons/hicolor/scalable/apps/vantrel.svg share/man/man1/vantrel-render.1; do
  [ -e "$prefix/$file" ] || fail "cmake --install left no $file"
done
desktop-file-validate "$prefix/share/applications/vantrel.desktop"
warnings=$(groff -z -man -ww "$prefix/share/man/man1/vantrel-render.1" 2>&1)
[ -z "$warnings" ] || fail "the man page does not format cleanly: $warnings"
LC_ALL=C "$prefix/bin/vantrel-render" examples/benzene.xyz "$prefix/benzene.bmp"
[ "$(head -c 2 "$prefix/benzene.bmp")" = BM ] || fail "the installed vantrel-render wrote no bitmap"

# The package: both programs, the desktop entry, the icon and the man page,
# and the shared libraries they need as dependencies.
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; fail "cpack failed"; }
package=$(ls -t "$build"/vantrel_*.deb | head -n 1)
contents=$(dpkg-deb -c "$package")
for file in ./usr/bin/vantrel ./usr/bin/vantrel-render ./usr/share/applications/vantrel.desktop \
            ./usr/share/icons/hicolor/scalable/apps/vantrel.svg ./usr/share/man/man1/vantrel-render.1; do
  grep -q " $file\$" <<<"$contents" || fail "$(basename "$package") lacks $file"
done
depends=$(dpkg-deb -f "$package" Depends)
for library in libqt6widgets6 libtbb12 libpng16-16 libc6 libstdc++6; do
  grep -q "$library" <<<"$depends" || fail "$(basename "$package") does not depend on $library: $depends"
done
echo "check_install: $(basename "$package") holds both programs, the desktop entry, the icon and the man page"
echo "check_install: Depends: $depends"
recommends=$(dpkg-deb -f "$package" Recommends)
grep -q fonts-wine <<<"$recommends" || fail "$(basename "$package") does not recommend fonts-wine: $recommends"
