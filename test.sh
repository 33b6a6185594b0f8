#!/usr/bin/env bash
# Installs what is missing, builds deskclip and runs every test: the unit tests of a build without X11
# (whose program is Wayland alone), the unit and end-to-end tests of the program under AddressSanitizer and
# UndefinedBehaviorSanitizer, the Windows program cross-built and tested under Wine, and every test of the
# normal build (end to end on Xvfb and on a headless sway, X11 and Wayland).
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh --tests
jobs=$(nproc)

# The tests and benchmarks on again, should ./run.sh have configured build/ without them.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDESKCLIP_TESTS=ON -DDESKCLIP_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDESKCLIP_X11=OFF >/dev/null
cmake --build build-portable -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DDESKCLIP_SANITIZE=ON -DDESKCLIP_X11=ON -DDESKCLIP_BENCH=OFF \
  >/dev/null
cmake --build build-asan -j"$jobs" --target deskclip_core_tests deskclip_posix_tests deskclip_wayland_tests \
  deskclip_e2e_tests

echo "== unit tests of the build without X11"
ctest --test-dir build-portable -L unit --output-on-failure --no-label-summary -j"$jobs"
echo "== unit tests and the X11 program end to end under AddressSanitizer and UndefinedBehaviorSanitizer"
# The package check and the run under Xwayland start copies the sanitizer settings cannot follow.
LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0" \
  ctest --test-dir build-asan -E 'Install\.|XWayland\.' --output-on-failure --no-label-summary -j"$jobs"
echo "== the Windows program: cross-built, its unit and end-to-end tests under Wine on a private Xvfb"
DESKCLIP_HOST_BUILD=$PWD/build ./tools/build-windows.sh
ctest --test-dir build-windows --output-on-failure --no-label-summary
echo "== all tests"
ctest --test-dir build --output-on-failure --no-label-summary -j"$jobs"
