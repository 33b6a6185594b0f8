#!/usr/bin/env bash
# What the Windows service tests need around them, made by a ctest fixture and undone after:
#   tools/wine/fixtures.sh make DIR     DIR/locales: glibc locales Wine reads (de_DE, ja_JP, en_GB, en_US, nl_NL)
#                                       DIR/readonly: a folder nobody may create files in
#   tools/wine/fixtures.sh remove DIR   makes DIR/readonly removable again
# As root, permissions do not stop a write: the folder is then made immutable too (chattr +i), which the
# file system must support; otherwise this fails rather than let the test pass for the wrong reason.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 make|remove DIR" >&2; exit 2; }
dir=$2
readonly_dir=$dir/readonly
unlock() { [ -d "$readonly_dir" ] && { chattr -i "$readonly_dir" 2>/dev/null || true; chmod 755 "$readonly_dir"; }; true; }
case "$1" in
  remove) unlock ;;
  make)
    mkdir -p "$dir/locales"
    for l in de_DE en_GB en_US ja_JP nl_NL; do
      [ -f "$dir/locales/$l.UTF-8/LC_TIME" ] && continue
      command -v localedef >/dev/null || { echo "fixtures.sh: localedef is missing (package libc-bin)" >&2; exit 1; }
      [ -f "/usr/share/i18n/locales/$l" ] || { echo "fixtures.sh: no glibc locale source for $l (package locales)" >&2; exit 1; }
      localedef -i "$l" -f UTF-8 "$dir/locales/$l.UTF-8" 2>/dev/null ||
        [ -f "$dir/locales/$l.UTF-8/LC_TIME" ] || { echo "fixtures.sh: localedef $l failed" >&2; exit 1; }
    done
    unlock
    rm -rf "$readonly_dir"
    mkdir -p "$readonly_dir"
    chmod 555 "$readonly_dir"
    if [ "$(id -u)" -eq 0 ]; then
      chattr +i "$readonly_dir" ||
        { echo "fixtures.sh: as root a read-only folder needs chattr +i, which this file system refuses" >&2; exit 1; }
    fi
    ;;
  *) echo "usage: $0 make|remove DIR" >&2; exit 2 ;;
esac
