#!/usr/bin/env bash
# Installs what is missing, builds deskclip and runs every test: the unit tests in a normal build and
# again under AddressSanitizer and UndefinedBehaviorSanitizer, and the end-to-end tests on Xvfb and on a
# headless sway.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DDESKCLIP_SANITIZE=ON -DDESKCLIP_X11=OFF >/dev/null
cmake --build build-asan -j"$jobs" --target deskclip_unit_tests

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --test-dir build-asan -L unit --output-on-failure --no-label-summary -j"$jobs"
echo "== all tests"
ctest --test-dir build --output-on-failure --no-label-summary -j"$jobs"
