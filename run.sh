#!/usr/bin/env bash
# Installs what is missing, builds deskclip and starts it on the current desktop: Wayland when WAYLAND_DISPLAY is
# set, else the X display.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
# shellcheck source=tools/build-env.sh
. tools/build-env.sh
# Only the program: the tests and benchmarks need what ./test.sh installs.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDESKCLIP_TESTS=OFF -DDESKCLIP_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target deskclip
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "deskclip needs a desktop: neither WAYLAND_DISPLAY nor DISPLAY is set." >&2
  exit 1
fi
cd build && exec ./deskclip
