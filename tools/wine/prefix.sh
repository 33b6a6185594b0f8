#!/usr/bin/env bash
# Makes a private Wine prefix ready for deskclip's Windows programs, once; later calls find it ready.
#   tools/wine/prefix.sh /absolute/path/of/the/prefix [DPI]
# With a DPI (144, 192) the prefix's screen has that resolution (LogPixels), as Windows at 150 % or 200 %.
# Callers running at the same time wait for the one that makes it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$here/common.sh"
[ $# -eq 1 ] || [ $# -eq 2 ] || { echo "usage: $0 /absolute/prefix [DPI]" >&2; exit 2; }
prefix=$(deskclip_absolute_prefix "$1")
dpi=${2:-}
ready=$prefix/.deskclip-ready
[ -f "$ready" ] && exit 0

deskclip_need_wine
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -f "$ready" ] && exit 0  # made while we waited
t0=$(date +%s%N)
rm -rf "$prefix"
export WINEPREFIX=$prefix
# C:\users\<user>\Desktop becomes a link to $HOME/Desktop when the prefix is made, and never later:
# without the folder then, the program's desktop would be a plain folder inside the prefix.
mkdir -p "$HOME/Desktop"
(
  # Made without any display, so that no wineserver stays tied to one; wineserver -w waits until
  # everything is written out.
  unset DISPLAY WAYLAND_DISPLAY
  timeout 300 wine wineboot --init >"$prefix.log" 2>&1 ||
    { cat "$prefix.log" >&2; echo "wineboot --init failed in $prefix" >&2; exit 1; }
  # With no window manager (Xvfb) every hide and destroy of a managed window stalls 2 s.
  timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$prefix.log" 2>&1 ||
    { cat "$prefix.log" >&2; echo "cannot set Managed=N in $prefix" >&2; exit 1; }
  if [ -n "$dpi" ]; then
    timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >>"$prefix.log" 2>&1 ||
      { cat "$prefix.log" >&2; echo "cannot set LogPixels=$dpi in $prefix" >&2; exit 1; }
  fi
  timeout 60 wineserver -w
)
grep -q '^"Managed"="N"' "$prefix/user.reg" || { echo "Managed=N did not reach $prefix/user.reg" >&2; exit 1; }
if [ -n "$dpi" ]; then
  grep -q "^\"LogPixels\"=dword:$(printf '%08x' "$dpi")" "$prefix/user.reg" ||
    { echo "LogPixels=$dpi did not reach $prefix/user.reg" >&2; exit 1; }
fi
wine --version >"$ready"
echo "Wine prefix $prefix made in $((($(date +%s%N) - t0) / 1000000)) ms" >&2
