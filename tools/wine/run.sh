#!/usr/bin/env bash
# Runs a Windows program under Wine in a private prefix, on a given X display, under a time limit.
#   tools/wine/run.sh [--prefix DIR] [--display :N] [--timeout SECONDS] [--persist] [--] PROGRAM.exe [ARGS...]
#     --prefix   absolute path of the prefix, made on first use (tools/wine/prefix.sh); default
#                $DESKCLIP_WINE_PREFIX, else build-windows/wine-prefix
#     --display  the X display to show windows on; default $DISPLAY; console programs need none
#     --timeout  seconds before the program is ended (exit 124); 0 for no limit; default
#                $DESKCLIP_WINE_TIMEOUT, else 120
#     --persist  keep the prefix's wineserver running after the program ends, so later runs start warm
#                (about 0.15 s instead of 1.2 to 2.2 s); end it with WINEPREFIX=DIR wineserver -k
# The exit status is the program's. cmake/mingw-w64-x86_64.cmake makes this ctest's emulator.
#
# One wineserver serves a prefix, and it stays bound to the X server its first windowed client used:
# windows of later programs go there even when they ask for another display. So when the display, or
# the X server behind the same display number, differs from the one the prefix's wineserver was
# started for, this ends that wineserver first (and with it every program still running in the prefix).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$here/common.sh"
root=$(cd "$here/../.." && pwd)
prefix=${DESKCLIP_WINE_PREFIX:-$root/build-windows/wine-prefix}
display=${DISPLAY:-}
limit=${DESKCLIP_WINE_TIMEOUT:-120}
persist=0
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --display) display=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    --persist) persist=1; shift ;;
    --) shift; break ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "usage: $0 [--prefix DIR] [--display :N] [--timeout S] [--persist] [--] PROGRAM [ARGS...]" >&2; exit 2; }
prefix=$(deskclip_absolute_prefix "$prefix")
"$here/prefix.sh" "$prefix"
export WINEPREFIX=$prefix

# Which X server a display names: the display plus its local socket's inode and time, so that a new
# Xvfb on the same number counts as another server.
x_server_of() {
  local n=${1#*:}
  n=${n%%.*}
  local socket=/tmp/.X11-unix/X$n
  if [ "${1%%:*}" = "" ] && [ -S "$socket" ]; then
    echo "$1 $(stat -c '%i %Y' "$socket")"
  else
    echo "$1"
  fi
}

if [ -n "$display" ]; then
  export DISPLAY=$display
  server=$(x_server_of "$display")
  (
    flock 9
    if [ "$(cat "$prefix/.deskclip-x-server" 2>/dev/null)" != "$server" ]; then
      wineserver -k 2>/dev/null || true
      timeout 30 wineserver -w || true
      printf '%s\n' "$server" >"$prefix/.deskclip-x-server"
    fi
  ) 9>"$prefix.lock"
else
  unset DISPLAY
fi
unset WAYLAND_DISPLAY  # Wine 8 draws through X11 only
[ "$persist" = 1 ] && { wineserver -p 2>/dev/null || true; }

status=0
timeout --kill-after=5 "$limit" wine "$@" || status=$?
[ "$status" = 124 ] && echo "run.sh: $1 ended after the time limit of $limit s" >&2
exit "$status"
