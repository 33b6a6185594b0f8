#!/usr/bin/env bash
# Cross-builds deskclip for 64-bit Windows on Debian 12 with mingw-w64. Installs what is missing, then
# builds libjpeg-turbo for Windows from Debian's own source package, the very version the Linux build
# links (static, SIMD through nasm), into a cache folder that later runs reuse; then deskclip.exe, its
# tests, and the Linux side of the tests under Wine. Afterwards the tests run under Wine with
#   ctest --test-dir build-windows --output-on-failure
#
#   tools/build-windows.sh            everything goes to build-windows/ (DESKCLIP_WIN_BUILD to change)
#
# Needs root or sudo for apt. At most DESKCLIP_JOBS (default 2) compile jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=wine/common.sh
. "$root/tools/wine/common.sh"
# shellcheck source=build-env.sh
. "$root/tools/build-env.sh"
out=${DESKCLIP_WIN_BUILD:-$root/build-windows}
case "$out" in /*) ;; *) out=$PWD/$out ;; esac
jobs=${DESKCLIP_JOBS:-2}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
started=$SECONDS

step() { echo "== $*"; }
die() { echo "build-windows: $*" >&2; exit 1; }

# ---------------------------------------------------------------------------------------------------
step "packages"
# libjpeg62-turbo-dev: the Linux build's libjpeg, whose version the Windows one follows.
# libz-mingw-w64-dev: zlib for Windows, which the PNG of the clipboard is compressed with.
# googletest: its sources, built with the cross compilers. nsis: makensis, which makes the installer. dpkg-dev unpacks the source package; imagemagick reads the icon back to check it.
deskclip_need_packages nsis g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest nasm cmake make dpkg-dev xz-utils libjpeg62-turbo-dev \
  imagemagick "${DESKCLIP_WINE_PACKAGES[@]}"
command -v x86_64-w64-mingw32-g++-posix >/dev/null || die "x86_64-w64-mingw32-g++-posix is missing after the install"

# ---------------------------------------------------------------------------------------------------
step "libjpeg-turbo"
src_pkg=$(dpkg-query -W -f='${source:Package}' libjpeg62-turbo-dev)
src_ver=$(dpkg-query -W -f='${source:Version}' libjpeg62-turbo-dev)
[ -n "$src_pkg" ] && [ -n "$src_ver" ] || die "cannot read the source package of libjpeg62-turbo-dev"
plain_ver=${src_ver#*:}  # no epoch in folder names
deps=$out/deps
jpeg=$deps/$src_pkg-$plain_ver
# What the cached build was made from: a change to any of these builds it again.
fingerprint="$src_pkg $src_ver
$(x86_64-w64-mingw32-gcc-posix --version | head -n1)
$(nasm -v)
$(sha256sum "$toolchain" | cut -d' ' -f1)"

if [ -f "$jpeg/.built" ] && [ "$(cat "$jpeg/.built")" = "$fingerprint" ]; then
  echo "reusing $jpeg"
else
  t0=$SECONDS
  rm -rf "$jpeg" "$jpeg.tmp"
  # A private apt state that lists Debian's source packages from the archives this machine already
  # uses; the system's sources, lists and caches stay untouched. The index files arrive through apt's
  # _apt user, so these folders are world-readable; the source package itself is fetched as the caller
  # (the build folder may sit where _apt cannot write), which apt would otherwise warn about.
  aptdir=$deps/apt
  mkdir -p "$aptdir/etc" "$aptdir/lists/partial" "$aptdir/cache/archives/partial" "$aptdir/src"
  chmod 755 "$deps" "$aptdir" "$aptdir/etc" "$aptdir/lists" "$aptdir/cache" "$aptdir/src"
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || die "cannot tell the Debian release from /etc/os-release"
  {
    # deb822 files: each enabled binary stanza of this release, again as a source stanza.
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] || continue
      awk -v rel="$codename" '
        function flush() {
          if (types ~ /(^| )deb( |$)/ && suites ~ ("(^| )" rel "([- ]|$)") && enabled != "no") {
            print "Types: deb-src"; printf "%s", body; print ""
          }
          types = suites = body = enabled = ""
        }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^Types:/ { types = $0; sub(/^Types:[ \t]*/, "", types); next }
        /^Enabled:/ { enabled = $2 }
        /^Suites:/ { suites = $0; sub(/^Suites:[ \t]*/, "", suites) }
        { body = body $0 "\n" }
        END { flush() }' "$f"
    done
    # One-line files.
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -e "$f" ] || continue
      awk -v rel="$codename" '$1 == "deb" {
          for (i = 2; i <= NF; ++i) if ($i !~ /^\[/ && $i !~ /\]$/ && $i !~ /^[a-z]+=/) break
          if ($(i + 1) ~ ("^" rel "(-|$)")) { $1 = "deb-src"; print }
        }' "$f"
    done
  } >"$aptdir/etc/deb-src.sources.tmp"
  # One-line entries need a .list name, deb822 stanzas a .sources name.
  grep -v '^deb-src ' "$aptdir/etc/deb-src.sources.tmp" >"$aptdir/etc/deb-src.sources" || true
  grep '^deb-src ' "$aptdir/etc/deb-src.sources.tmp" >"$aptdir/etc/deb-src.list" || true
  rm -f "$aptdir/etc/deb-src.sources.tmp"
  [ -s "$aptdir/etc/deb-src.sources" ] || [ -s "$aptdir/etc/deb-src.list" ] ||
    die "no Debian $codename archive found in /etc/apt to take source packages from"
  apt_private=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$aptdir/etc"
    -o Dir::State::Lists="$aptdir/lists" -o Dir::Cache="$aptdir/cache")
  apt_fetch=(-o APT::Sandbox::User="$(id -un)")
  dsc=$aptdir/src/${src_pkg}_${plain_ver}.dsc
  if [ ! -f "$dsc" ]; then
    apt-get "${apt_private[@]}" update -qq || die "apt-get update of the private source lists failed"
    (cd "$aptdir/src" && apt-get "${apt_private[@]}" "${apt_fetch[@]}" source --download-only -qq "$src_pkg=$src_ver") ||
      die "the source package $src_pkg $src_ver (the version of libjpeg62-turbo-dev) cannot be had"
    [ -f "$dsc" ] || die "apt-get source left no $dsc"
  fi
  echo "source package ready after $((SECONDS - t0)) s"
  work=$deps/work-$src_pkg
  rm -rf "$work"
  mkdir -p "$work"
  dpkg-source --no-check -x "$dsc" "$work/src" >/dev/null  # apt checked the files against the signed index

  # Static only, no TurboJPEG API, the libjpeg 6b API and ABI like Debian's libjpeg62-turbo; SIMD is
  # required so that a missing nasm stops the build instead of quietly giving other float-DCT bytes.
  # The install prefix must be a Unix path: the Windows default (c:/...) breaks the configure.
  cmake -S "$work/src" -B "$work/build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DDESKCLIP_WINE_PREFIX="$out/wine-prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$jpeg" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON \
    >"$work/configure.log" || { tail -n 30 "$work/configure.log" >&2; die "libjpeg-turbo configure failed"; }
  cmake --build "$work/build" -j"$jobs" --target jpeg-static >"$work/build.log" ||
    { tail -n 30 "$work/build.log" >&2; die "libjpeg-turbo build failed"; }
  x86_64-w64-mingw32-nm "$work/build/libjpeg.a" >"$work/symbols.txt" 2>/dev/null
  grep -q ' T jsimd_fdct_float_sse$' "$work/symbols.txt" || die "libjpeg.a has no SIMD code"

  mkdir -p "$jpeg.tmp/include" "$jpeg.tmp/lib"
  cp "$work/src/jpeglib.h" "$work/src/jmorecfg.h" "$work/src/jerror.h" "$work/build/jconfig.h" "$jpeg.tmp/include/"
  cp "$work/build/libjpeg.a" "$jpeg.tmp/lib/"
  printf '%s\n' "$fingerprint" >"$jpeg.tmp/.built"
  rm -rf "$jpeg" && mv "$jpeg.tmp" "$jpeg"
  rm -rf "$work"
  echo "built $src_pkg $src_ver for Windows: $((SECONDS - t0)) s in all"
fi
echo "JPEG_INCLUDE_DIR=$jpeg/include"
echo "JPEG_LIBRARY=$jpeg/lib/libjpeg.a"

# ---------------------------------------------------------------------------------------------------
step "resources"
# The icon is checked against its PNGs again only when one of them changed; the build compiles deskclip.rc
# (icon, version information, manifest) into the program.
mkdir -p "$out/resources"
inputs=$(cd "$root" && sha256sum assets/deskclip.ico assets/deskclip-*.png tools/artwork/check-ico.sh)
if [ -f "$out/resources/.checked" ] && [ "$(cat "$out/resources/.checked")" = "$inputs" ]; then
  echo "unchanged since the last check"
else
  rm -f "$out/resources/.checked"
  "$root/tools/artwork/check-ico.sh" "$root/assets"
  printf '%s\n' "$inputs" >"$out/resources/.checked"
fi

# ---------------------------------------------------------------------------------------------------
# The end-to-end tests under Wine are a Linux program (they share the X harness of the Linux tests): it is
# built in the Linux build folder (DESKCLIP_HOST_BUILD, default build/), configured here if it is not yet.
step "the Linux side of the tests under Wine"
host=${DESKCLIP_HOST_BUILD:-$root/build}
case "$host" in /*) ;; *) host=$PWD/$host ;; esac
t0=$SECONDS
"$root/tools/install-deps.sh" --tests
deskclip_need_packages xvfb xdotool locales libc-bin e2fsprogs
# Tests and benchmarks on, should ./run.sh have configured the folder without them.
if [ ! -f "$host/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDESKCLIP_TESTS=ON -DDESKCLIP_BENCH=ON >/dev/null ||
    die "configuring the Linux build in $host failed"
else
  cmake -S "$root" -B "$host" -DDESKCLIP_TESTS=ON -DDESKCLIP_BENCH=ON >/dev/null ||
    die "configuring the Linux build in $host failed"
fi
cmake --build "$host" -j"$jobs" --target deskclip_wine_e2e_tests bench_startup_win32 >/dev/null ||
  die "building the Linux side of the tests under Wine failed"
wine_e2e=$host/tests/e2e/wine/deskclip_wine_e2e_tests
echo "built $wine_e2e in $((SECONDS - t0)) s"

# ---------------------------------------------------------------------------------------------------
step "deskclip.exe"
t0=$SECONDS
cmake -S "$root" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DJPEG_INCLUDE_DIR="$jpeg/include" -DJPEG_LIBRARY="$jpeg/lib/libjpeg.a" \
  -DDESKCLIP_WINE_PREFIX="$out/wine-prefix" -DDESKCLIP_WINE_E2E_TESTS="$wine_e2e" >"$out/configure.log" ||
  { tail -n 30 "$out/configure.log" >&2; die "configuring deskclip for Windows failed"; }
cmake --build "$out" -j"$jobs" || die "building deskclip for Windows failed"
[ -f "$out/deskclip.exe" ] || die "no $out/deskclip.exe after the build"
echo "built $out/deskclip.exe ($(stat -c %s "$out/deskclip.exe") bytes) in $((SECONDS - t0)) s"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/CMakeCache.txt")
installer=$out/deskclip-$version-setup.exe
[ -f "$installer" ] || die "no $installer after the build"
echo "built $installer ($(stat -c %s "$installer") bytes)"
echo "done in $((SECONDS - started)) s"
