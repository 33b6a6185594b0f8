#!/usr/bin/env bash
# Checks deskclip.ico against the icon PNGs beside it: a well-formed icon directory holding the 32, 48 and
# 256 entries, each inside the file and apart from the others, the 32 and 48 ones 32-bit DIBs with their
# AND masks, the 256 one the PNG byte for byte, and every entry showing exactly its PNG's pixels as
# ImageMagick reads them. An .ico left behind after the drawing changed fails here.
#   tools/artwork/check-ico.sh [assets folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../wine/common.sh
. "$here/../wine/common.sh"
deskclip_need_packages imagemagick
dir=${1:-$here/../../assets}
ico=$dir/deskclip.ico
fail() { echo "check-ico: $ico: $*" >&2; exit 1; }
[ -f "$ico" ] || fail "missing"
u() { od -An -t"u$1" -j "$2" -N "$1" "$ico" | tr -d ' '; }  # little-endian unsigned at an offset
filesize=$(stat -c %s "$ico")
[ "$filesize" -ge 6 ] || fail "shorter than an icon header"
[ "$(u 2 0)" = 0 ] && [ "$(u 2 2)" = 1 ] || fail "not an icon file (reserved 0, type 1)"
count=$(u 2 4)
[ "$count" = 3 ] || fail "$count entries, expected 32, 48 and 256"
[ "$filesize" -ge $((6 + 16 * count)) ] || fail "the directory runs past the end"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sizes=() spans=()
for ((i = 0; i < count; ++i)); do
  e=$((6 + 16 * i))
  w=$(u 1 "$e") h=$(u 1 $((e + 1))) bytes=$(u 4 $((e + 8))) offset=$(u 4 $((e + 12)))
  [ "$w" = "$h" ] || fail "entry $i is not square"
  size=$((w == 0 ? 256 : w))
  [ "$(u 2 $((e + 4)))" = 1 ] && [ "$(u 2 $((e + 6)))" = 32 ] || fail "entry $i: not 1 plane of 32 bits"
  [ "$offset" -ge $((6 + 16 * count)) ] && [ $((offset + bytes)) -le "$filesize" ] ||
    fail "entry $i: bytes $offset..$((offset + bytes)) lie outside the data"
  sizes+=("$size") spans+=("$offset $((offset + bytes))")
  png=$dir/deskclip-$size.png
  [ -f "$png" ] || fail "entry $i: ${size}x$size, for which there is no $png"
  # Not tail | head: head ending first would kill tail with SIGPIPE, and pipefail would make that a failure.
  dd if="$ico" of="$tmp/entry" bs=1 skip="$offset" count="$bytes" status=none
  if [ "$(head -c 8 "$tmp/entry" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ]; then
    cmp -s "$tmp/entry" "$png" || fail "entry $i: a PNG other than $png"
  else
    mask_stride=$(((size + 31) / 32 * 4))
    [ "$(u 4 "$offset")" = 40 ] && [ "$(u 4 $((offset + 4)))" = "$size" ] &&
      [ "$(u 4 $((offset + 8)))" = $((2 * size)) ] && [ "$(u 2 $((offset + 14)))" = 32 ] &&
      [ "$(u 4 $((offset + 16)))" = 0 ] || fail "entry $i: not an uncompressed 32-bit icon DIB of ${size}x$size"
    [ "$bytes" = $((40 + size * size * 4 + mask_stride * size)) ] || fail "entry $i: $bytes bytes, not colours plus mask"
  fi
  convert "ico:${ico}[$i]" -depth 8 "rgba:$tmp/ico.rgba"
  convert "$png" -depth 8 "rgba:$tmp/png.rgba"
  cmp -s "$tmp/ico.rgba" "$tmp/png.rgba" || fail "entry $i: its pixels differ from $png"
done
[ "$(printf '%s\n' "${sizes[@]}" | sort -n | tr '\n' ' ')" = "32 48 256 " ] || fail "sizes ${sizes[*]}, expected 32 48 256"
printf '%s\n' "${spans[@]}" | sort -n | awk 'NR > 1 && $1 < end { bad = 1 } { end = $2 } END { exit bad }' ||
  fail "entries overlap"
echo "deskclip.ico: entries ${sizes[*]}, each equal to its PNG"
