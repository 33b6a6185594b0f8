#!/usr/bin/env bash
# The Win32 start-up floor under Wine: builds bench/win32/trivial_popup.exe, shows it on a private Xvfb
# (1920x1080), checks with xwd that its grey covers the screen and that xdotool's Esc ends it, then times
# exec -> grey on screen and Esc -> exit over RUNS runs (default 5) on a warm wineserver.
#   tools/wine/bench-popup.sh [RUNS]          the build goes to build-windows/ (DESKCLIP_WIN_BUILD)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=common.sh
. "$here/common.sh"
runs=${1:-5}
out=${DESKCLIP_WIN_BUILD:-$root/build-windows}
case "$out" in /*) ;; *) out=$PWD/$out ;; esac
bench=$out/bench-win32
prefix=$out/wine-prefix
deskclip_need_packages g++-mingw-w64-x86-64-posix cmake make g++ libx11-dev libxtst-dev xvfb xdotool x11-apps \
  imagemagick "${DESKCLIP_WINE_PACKAGES[@]}"

cmake -S "$root/bench/win32" -B "$bench" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DDESKCLIP_WINE_PREFIX="$prefix" >/dev/null
cmake --build "$bench" -j2 >/dev/null
g++ -std=c++20 -O2 -Wall -Wextra "$root/bench/win32/first_colour.cpp" -o "$bench/first_colour" -lX11 -lXtst
exe=$bench/trivial_popup.exe
"$here/prefix.sh" "$prefix"

# A private X server on the first free display number from 90 on.
n=90
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
export DISPLAY=:$n
Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
popup=
cleanup() {
  [ -n "$popup" ] && kill "$popup" 2>/dev/null
  # The prefix's wineserver belongs to this X server: end it with the server.
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb $DISPLAY did not start" >&2; exit 1; }
xsetroot -solid black 2>/dev/null || true

# Bind the prefix's wineserver to this X server and keep it running (run.sh ends one bound elsewhere).
"$here/run.sh" --prefix "$prefix" --display "$DISPLAY" --persist --timeout 60 -- cmd /c exit 0

# What a person sees: the grey covers the screen, Esc ends the program.
"$here/run.sh" --prefix "$prefix" --display "$DISPLAY" --timeout 60 -- "$exe" &
popup=$!
pixel() { xwd -root -silent | convert xwd:- -format "%[hex:u.p{$1,$2}]" info:; }
for _ in $(seq 200); do [ "$(pixel 960 540)" = 808080 ] && break; sleep 0.05; done
xwd -root -silent | convert xwd:- "$bench/trivial_popup.png"
for p in "960 540" "0 0" "1919 0" "0 1079" "1919 1079"; do
  # shellcheck disable=SC2086
  got=$(pixel $p)
  [ "$got" = 808080 ] || { echo "screen at $p is $got, not the popup's 808080 (see $bench/trivial_popup.png)" >&2; exit 1; }
done
echo "grey covers the screen ($bench/trivial_popup.png)"
xdotool key Escape
for _ in $(seq 100); do kill -0 "$popup" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$popup" 2>/dev/null; then echo "trivial_popup.exe still runs 5 s after Esc" >&2; exit 1; fi
status=0
wait "$popup" || status=$?
popup=
[ "$status" = 0 ] || { echo "trivial_popup.exe ended with status $status" >&2; exit 1; }
echo "Esc ended it"

# The timed runs start wine itself, as a person's launcher would; one run first to warm everything up.
export WINEPREFIX=$prefix
"$bench/first_colour" --runs 1 -- wine "$exe" >/dev/null
"$bench/first_colour" --runs "$runs" -- wine "$exe"
