#!/usr/bin/env bash
# Installs what is missing on a Debian machine, builds incrementally, then
# starts Vantrel ("run") or runs every test ("test").
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-run}

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev libtbb-dev libpng-dev xvfb xdotool x11-utils xclip python3 locales)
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

jobs=$(nproc)
case "$mode" in
  run)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build build --target vantrel vantrel-render -j "$jobs"
    exec build/app/vantrel
    ;;
  test)
    # 1. The normal build and every test, the end-to-end run on Xvfb included.
    cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_WERROR=ON >/dev/null
    cmake --build build-test -j "$jobs"
    # A comma locale for the decimal-separator tests, built into the build tree
    # so the system's locales stay as they are.
    export VANTREL_TEST_LOCPATH=$PWD/build-test/locale
    if [ ! -e "$VANTREL_TEST_LOCPATH/de_DE.UTF-8" ]; then
      mkdir -p "$VANTREL_TEST_LOCPATH"
      localedef -i de_DE -f UTF-8 "$VANTREL_TEST_LOCPATH/de_DE.UTF-8" >/dev/null 2>&1 || true
    fi
    QT_QPA_PLATFORM=offscreen ctest --test-dir build-test --output-on-failure -j "$jobs"

    # 2. The same tests under AddressSanitizer and UndefinedBehaviorSanitizer
    #    (no benchmarks), the end-to-end run of the real program included; any
    #    report fails its test. The one leak suppression is a D-Bus connection
    #    that Qt's xcb platform keeps until exit. The hostile-file tests use
    #    smaller sizes here. The too-many-open-files test is left out: with no
    #    descriptor free, the sanitizer runtime cannot check a vtable and
    #    reports a false error. -O1 -g1 compiles in a third of the time of
    #    -O2 -g and keeps line numbers for the reports.
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
      -DVANTREL_WERROR=ON -DVANTREL_SANITIZE=ON -DVANTREL_BUILD_BENCH=OFF >/dev/null
    cmake --build build-asan -j "$jobs"
    ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LSAN_OPTIONS=suppressions="$PWD/tests/e2e/lsan.supp":print_suppressions=0 \
      VANTREL_HOSTILE_SCALE=sanitizer QT_QPA_PLATFORM=offscreen \
      ctest --test-dir build-asan --output-on-failure -j "$jobs" -E '^ReadXyzAtoms\.TooManyOpenFiles$'

    # 3. The threaded tests under ThreadSanitizer: the painter's slices and
    #    bands at 1, 2, 3 and every thread, and frames drawn side by side.
    #    oneTBB is not built with it, so this build hands the painter's pieces
    #    to plain threads (render/ParallelPieces.h), whose every access it sees.
    tsan_tests=(FastRouteTest DepthSortTest ScenePainterTest)
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
      -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DVANTREL_WERROR=ON \
      -DVANTREL_BUILD_UI=OFF -DVANTREL_BUILD_BENCH=OFF >/dev/null
    cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]}"
    TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
      -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\."

    # 4. The libFuzzer targets, built with clang, each run for a bounded time
    #    (VANTREL_FUZZ_SECONDS) in parallel; a crash, sanitizer report, leak or
    #    cross-check mismatch fails its target.
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DVANTREL_FUZZ=ON -DVANTREL_BUILD_UI=OFF -DBUILD_TESTING=OFF -DVANTREL_BUILD_BENCH=OFF \
      -DVANTREL_FUZZ_SECONDS="${VANTREL_FUZZ_SECONDS:-20}" >/dev/null
    cmake --build build-fuzz -j "$jobs"
    ctest --test-dir build-fuzz/fuzz --output-on-failure -j "$jobs"
    ;;
  *)
    echo "usage: tools/vantrel.sh run|test" >&2
    exit 2
    ;;
esac
