#!/usr/bin/env bash
# Starts the Windows build of deskclip (build-windows/deskclip.exe, made by tools/build-windows.sh) under
# Wine on the current X display, in the build folder's private prefix (made on first use, about 12 s).
#   tools/run-windows.sh [ARGS...]          DESKCLIP_WIN_BUILD names another build folder
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${DESKCLIP_WIN_BUILD:-$root/build-windows}
case "$out" in /*) ;; *) out=$PWD/$out ;; esac
exe=$out/deskclip.exe
if [ -z "${DISPLAY:-}" ]; then
  echo "deskclip needs an X display: DISPLAY is not set." >&2
  exit 1
fi
if [ ! -f "$exe" ]; then
  echo "$exe is not built yet: run tools/build-windows.sh first." >&2
  exit 1
fi
# From the build folder, where the sounds lie beside the program.
cd "$(dirname "$exe")"
exec "$root/tools/wine/run.sh" --prefix "$out/wine-prefix" --display "$DISPLAY" --timeout 0 -- "$exe" "$@"
