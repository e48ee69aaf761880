#!/usr/bin/env bash
# Installs a build into a temporary prefix, runs the installed renderer on an
# example and asks the desktop's own tools what opens an .xyz file there, then
# builds the Debian package and checks what it holds and needs.
#   bash tools/check_install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: tools/check_install.sh BUILD_DIR}

fail() { echo "check_install: $*" >&2; exit 1; }

prefix=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/vantrel bin/vantrel-render share/applications/vantrel.desktop \
            share/icons/hicolor/scalable/apps/vantrel.svg share/man/man1/vantrel-render.1 \
            share/man/man1/vantrel.1 share/mime/packages/vantrel.xml; do
  [ -e "$prefix/$file" ] || fail "cmake --install left no $file"
done
desktop-file-validate "$prefix/share/applications/vantrel.desktop"
for page in vantrel-render.1 vantrel.1; do
  warnings=$(groff -z -man -ww "$prefix/share/man/man1/$page" 2>&1)
  [ -z "$warnings" ] || fail "the man page $page does not format cleanly: $warnings"
done
LC_ALL=C "$prefix/bin/vantrel-render" examples/benzene.xyz "$prefix/benzene.bmp"
[ "$(head -c 2 "$prefix/benzene.bmp")" = BM ] || fail "the installed vantrel-render wrote no bitmap"

# The desktop sees the installed files alone: a private home, and the prefix as
# the only data folder, whose MIME and desktop databases are built as the
# packages' triggers build the system's on install.
desktop=$prefix/desktop
mkdir -p "$desktop/config" "$desktop/data"
in_desktop() {
  env -i PATH="$PATH" HOME="$desktop" XDG_CONFIG_HOME="$desktop/config" XDG_CONFIG_DIRS="$desktop/config" \
    XDG_DATA_HOME="$desktop/data" XDG_DATA_DIRS="$prefix/share" "$@"
}
in_desktop update-mime-database "$prefix/share/mime"
in_desktop update-desktop-database "$prefix/share/applications"
for name in x.xyz x.xyz.gz x.xyz.xz x.xyz.zst x.xyz.bz2; do
  cp examples/benzene.xyz "$desktop/$name"
  type=$(in_desktop xdg-mime query filetype "$desktop/$name")
  [ "$type" = chemical/x-xyz ] || fail "xdg-mime takes $name for ${type:-nothing}, not chemical/x-xyz"
done
opener=$(in_desktop xdg-mime query default chemical/x-xyz)
[ "$opener" = vantrel.desktop ] || fail "xdg-mime opens chemical/x-xyz with ${opener:-nothing}, not vantrel.desktop"
echo "check_install: xdg-mime takes .xyz files (and compressed ones) for chemical/x-xyz, opened by $opener"

# The package: both programs, the desktop entry, the icon, the MIME type and
# the man pages, and the shared libraries they need as dependencies. It is
# built into a folder of its own, so the one checked is the one just built.
packages=$prefix/packages
(cd "$build" && cpack -G DEB -B "$packages" >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; fail "cpack failed"; }
built=("$packages"/vantrel_*.deb)
[ ${#built[@]} -eq 1 ] && [ -f "${built[0]}" ] || fail "cpack built no single vantrel package: ${built[*]}"
package=${built[0]}
contents=$(dpkg-deb -c "$package")
for file in ./usr/bin/vantrel ./usr/bin/vantrel-render ./usr/share/applications/vantrel.desktop \
            ./usr/share/icons/hicolor/scalable/apps/vantrel.svg ./usr/share/man/man1/vantrel-render.1 \
            ./usr/share/man/man1/vantrel.1 ./usr/share/mime/packages/vantrel.xml; do
  grep -q " $file\$" <<<"$contents" || fail "$(basename "$package") lacks $file"
done
# No maintainer script: installing and removing the package updates the MIME
# and desktop databases through the triggers of the packages that own them.
for script in preinst postinst prerm postrm; do
  ! dpkg-deb --info "$package" "$script" >/dev/null 2>&1 || fail "$(basename "$package") has a $script"
done
for trigger in "shared-mime-info /usr/share/mime/packages" "desktop-file-utils /usr/share/applications"; do
  dpkg-query --control-show "${trigger% *}" triggers | grep -qx "interest-noawait ${trigger#* }" ||
    fail "${trigger% *} no longer rebuilds its database when ${trigger#* } changes"
done
depends=$(dpkg-deb -f "$package" Depends)
for library in libqt6widgets6 libtbb12 libpng16-16 zlib1g liblzma5 libzstd1 libbz2-1.0 libc6 libstdc++6; do
  grep -q "$library" <<<"$depends" || fail "$(basename "$package") does not depend on $library: $depends"
done
echo "check_install: $(basename "$package") holds both programs, the desktop entry, the icon, the MIME type and the man pages"
echo "check_install: Depends: $depends"
recommends=$(dpkg-deb -f "$package" Recommends)
grep -q fonts-wine <<<"$recommends" || fail "$(basename "$package") does not recommend fonts-wine: $recommends"

# The Python module, where the build has one: imported from the installed
# prefix and from the files of its own package (python3-vantrel), each time
# drawing the example to the bytes the installed vantrel-render writes.
python_site=$(sed -n 's/^VANTREL_PYTHON_SITE_DIR:STRING=//p' "$build/CMakeCache.txt")
if [ -n "$python_site" ]; then
  python=$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")
  LC_ALL=C "$prefix/bin/vantrel-render" examples/benzene.xyz "$prefix/benzene.png"
  check_module() {  # the folder on PYTHONPATH
    PYTHONPATH="$1" LC_ALL=C "$python" -P - "$1" "$prefix" <<'EOF' || fail "the module in $1 does not draw as vantrel-render"
import os, sys
import vantrel
folder, prefix = sys.argv[1:]
assert vantrel.__file__ == os.path.join(folder, "vantrel", "__init__.py"), vantrel.__file__
vantrel.save(vantrel.render(*reversed(vantrel.read_xyz("examples/benzene.xyz"))), os.path.join(prefix, "module.png"))
with open(os.path.join(prefix, "module.png"), "rb") as a, open(os.path.join(prefix, "benzene.png"), "rb") as b:
    assert a.read() == b.read(), "the pictures differ"
EOF
  }
  check_module "$prefix/$python_site"

  python_packages=("$packages"/python3-vantrel_*.deb)
  [ ${#python_packages[@]} -eq 1 ] && [ -f "${python_packages[0]}" ] || fail "cpack built no single python3-vantrel package"
  python_package=${python_packages[0]}
  python_contents=$(dpkg-deb -c "$python_package")
  for file in __init__.py __init__.pyi py.typed "_vantrel.*.so"; do
    grep -q " ./usr/$python_site/vantrel/$file\$" <<<"$python_contents" ||
      fail "$(basename "$python_package") lacks $python_site/vantrel/$file"
  done
  ! grep -q " ./usr/bin/" <<<"$python_contents" || fail "$(basename "$python_package") holds the programs too"
  ! grep -q "$python_site" <<<"$contents" || fail "$(basename "$package") holds the Python module too"
  python_depends=$(dpkg-deb -f "$python_package" Depends)
  for dependency in "python3 (>= " "python3 (<< " python3-numpy libtbb12 libpng16-16 zlib1g libstdc++6; do
    grep -qF "$dependency" <<<"$python_depends" ||
      fail "$(basename "$python_package") does not depend on $dependency: $python_depends"
  done
  dpkg-deb -x "$python_package" "$prefix/python3-vantrel"
  check_module "$prefix/python3-vantrel/usr/$python_site"
  echo "check_install: the module draws as vantrel-render from the prefix and from $(basename "$python_package")"
  echo "check_install: Depends: $python_depends"
fi
