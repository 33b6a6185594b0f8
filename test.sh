#!/usr/bin/env bash
# Installs what is missing, builds deskclip and runs every test: the unit tests of a build without X11
# (whose program is Wayland alone) and of the normal build first, so that a broken build or rule fails in
# the first minutes; then the unit and end-to-end tests of the program under AddressSanitizer and
# UndefinedBehaviorSanitizer, the Windows program cross-built and tested under Wine, and the end-to-end
# tests of the normal build (on Xvfb under window managers and compositors, and on headless Wayland desktops).
#
#   ./test.sh           everything, as CI runs it
#   ./test.sh --quick   the development loop: the normal build, its unit tests and the X11 end-to-end tests
set -euo pipefail
cd "$(dirname "$0")"
quick=false
case "${1:-}" in
  "") ;;
  --quick) quick=true ;;
  *) echo "usage: ./test.sh [--quick]" >&2; exit 2 ;;
esac
./tools/install-deps.sh --tests
# shellcheck source=tools/build-env.sh
. tools/build-env.sh
jobs=$(nproc)
started=$SECONDS
elapsed() { echo "-- $((SECONDS - started)) s"; }

configure() {  # folder, then options
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null
}

# The tests and benchmarks on again, should ./run.sh have configured build/ without them.
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDESKCLIP_TESTS=ON -DDESKCLIP_BENCH=ON
if $quick; then
  cmake --build build -j"$jobs"
  echo "== unit tests"
  ctest --test-dir build -L unit --output-on-failure --no-label-summary -j"$jobs"
  echo "== the X11 program end to end"
  ctest --test-dir build -L e2e -E 'Wayland|Sway|KWin|Kwin|Gnome|GNOME|Weston|Portal' --output-on-failure \
    --no-label-summary -j"$jobs"
  elapsed
  exit 0
fi

configure build-portable -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDESKCLIP_X11=OFF
cmake --build build-portable -j"$jobs"
echo "== unit tests of the build without X11"
ctest --test-dir build-portable -L unit --output-on-failure --no-label-summary -j"$jobs"
elapsed
cmake --build build -j"$jobs"
echo "== unit tests of the normal build"
ctest --test-dir build -L unit --output-on-failure --no-label-summary -j"$jobs"
elapsed

configure build-asan -DCMAKE_BUILD_TYPE=Debug -DDESKCLIP_SANITIZE=ON -DDESKCLIP_X11=ON -DDESKCLIP_BENCH=OFF
cmake --build build-asan -j"$jobs" --target deskclip_core_tests deskclip_posix_tests deskclip_wayland_tests \
  deskclip_e2e_tests
echo "== unit tests and the X11 program end to end under AddressSanitizer and UndefinedBehaviorSanitizer"
# The package check and the run under Xwayland start copies the sanitizer settings cannot follow.
LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0" \
  ctest --test-dir build-asan -E 'Install\.|XWayland\.' --output-on-failure --no-label-summary -j"$jobs"
elapsed
echo "== the Windows program: cross-built, its unit and end-to-end tests under Wine on a private Xvfb"
DESKCLIP_HOST_BUILD=$PWD/build ./tools/build-windows.sh
ctest --test-dir build-windows --output-on-failure --no-label-summary
elapsed
echo "== the rest of the normal build's tests: end to end on X11 and Wayland, installing, packaging"
ctest --test-dir build -LE unit --output-on-failure --no-label-summary -j"$jobs"
elapsed
