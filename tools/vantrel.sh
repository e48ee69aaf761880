#!/usr/bin/env bash
# Installs what is missing on a Debian machine, builds incrementally, then
# starts Vantrel ("run") or runs every test ("test"). The configurations are
# the presets of CMakePresets.json, each test stage one workflow preset
# (configure, build, test); VANTREL_JOBS caps the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-run}
case "$mode" in
  run | test) ;;
  *)
    echo "usage: tools/vantrel.sh run|test" >&2
    exit 2
    ;;
esac

# What building and running the programs need (libxcb1-dev: the windows ask
# the window manager for their frame; fonts-wine: the settings window's face;
# libpng: the PNG files, zlib: their rows deflated and compressed input;
# liblzma, libzstd, libbz2: compressed input);
# the test command adds its tools (openbox: the end-to-end run's window manager;
# zlib: the tests' own PNG decoder; xdg-utils, shared-mime-info and
# libfile-mimeinfo-perl: the install check asks the desktop what opens .xyz;
# ffmpeg: the videos, encoded and decoded; python3-dev, python3-numpy,
# pybind11-dev: the Python module, and python3-pytest, python3-ase its tests;
# python3-ase also writes the extended XYZ files of vantrel-render's tests;
# gzip, zstd, bzip2: compressed inputs made for the tests; slurm-wlm and
# munge: a one-node Slurm the movie script's test starts).
packages=(cmake ninja-build g++ qt6-base-dev libxcb1-dev fonts-wine libtbb-dev libpng-dev
          zlib1g-dev liblzma-dev libzstd-dev libbz2-dev)
test_packages=(clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
               xvfb xdotool x11-utils xclip openbox python3 locales desktop-file-utils dpkg-dev groff-base curl xz-utils
               xdg-utils shared-mime-info libfile-mimeinfo-perl ffmpeg
               python3-dev python3-numpy pybind11-dev python3-pytest python3-ase gzip zstd bzip2 slurm-wlm munge)
[ "$mode" = test ] && packages+=("${test_packages[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=${VANTREL_JOBS:-$(nproc)}
# The workflows' build and test steps take their parallel jobs from these.
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs

if [ "$mode" = run ]; then
  cmake --preset run >/dev/null
  cmake --build --preset run -j "$jobs"
  exec build/app/vantrel
fi

# 1. The normal build and every test, the end-to-end run on Xvfb and the
#    layering check included. The build also compiles the comma locale
#    (de_DE.UTF-8) for the decimal-separator tests into build-test/locale,
#    leaving the system's locales as they are, and fails if it cannot.
cmake --workflow --preset test

# 2. Install and package: cmake --install into a temporary prefix, the
#    installed vantrel-render run on an example, the desktop's MIME and
#    desktop databases built there and asked what opens an .xyz file, the
#    Debian package listed.
bash tools/check_install.sh build-test

# 3. The unit tests of the layers with wide (SSE2) routes, built without them.
cmake --workflow --preset nosimd

# 4. The same tests as in 1 under AddressSanitizer and UndefinedBehaviorSanitizer
#    (no benchmarks), the end-to-end run of the real program included; any
#    report fails its test. The test preset holds the sanitizers' options,
#    the one leak suppression and the tests left out, with the reasons.
cmake --workflow --preset asan

# 5. The threaded tests under ThreadSanitizer, against an oneTBB built with it
#    from the installed libtbb-dev's source, taken with apt-get source (built
#    again only when libtbb-dev's version changes; into
#    build-tsan/onetbb): the painter's slices and bands at 1, 2, 3 and every
#    thread, the reader's windows and pieces, and vantrel-render run end to
#    end on many threads (movies, one frame, the whole file, streams and
#    compressed input, movies in shards).
bash tools/build_tsan_onetbb.sh build-tsan/onetbb
cmake --workflow --preset tsan

# 6. The libFuzzer targets, built with clang, each run for a bounded time
#    (VANTREL_FUZZ_SECONDS, 20 when unset; the preset passes it on) in
#    parallel; a crash, sanitizer report, leak or cross-check mismatch fails
#    its target.
cmake --workflow --preset fuzz
