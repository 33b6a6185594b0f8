#!/usr/bin/env bash
# Installs the Debian packages deskclip needs; quick when all are present.
#   tools/install-deps.sh            what building and running deskclip needs (./run.sh)
#   tools/install-deps.sh --tests    that, and what its tests and benchmarks need (./test.sh)
#   tools/install-deps.sh --artwork  that, and what redrawing the pictures needs (tools/artwork)
set -euo pipefail

# Building: compilers and the libraries' headers. debian/control's Build-Depends names the same (a test
# compares them), less build-essential and ccache.
build_packages=(
  build-essential cmake pkg-config ninja-build ccache
  libx11-dev libx11-xcb-dev libxext-dev libxrandr-dev libfontconfig-dev libcanberra-dev libjpeg62-turbo-dev zlib1g-dev
  libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev libfreetype-dev libsystemd-dev libpng-dev
)
# Building and running: that, the sound libraries and the font of the error box.
run_packages=("${build_packages[@]}" libasound2 libcanberra0 fonts-dejavu-core)

# The tests and benchmarks: GoogleTest, the servers and desktops they start, the tools that drive and read
# them, and the tools they compare against.
test_packages=(
  libgtest-dev libxtst-dev
  xvfb xdotool x11-xserver-utils x11-utils libjpeg-turbo-progs alsa-utils scrot locales bindfs fuse3 man-db
  # A real Xorg with several monitors, headless (Xvfb lays every screen at 0,0): the dummy video driver.
  xserver-xorg-core xserver-xorg-video-dummy
  sway xwayland swaybg grim
  # bench_startup compares the start with flameshot's; bench_paste the first paste's PNG with libpng's (pnmtopng)
  flameshot netpbm
  # The desktop portal's grab and its tests: xdg-desktop-portal 1.16 offers Screenshot only beside an Access
  # backend (-gtk's); its wlr backend quits without PipeWire.
  dbus xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk pipewire
  # X11 window managers and compositing managers, and a notification that pops up while deskclip runs.
  xfwm4 picom xcompmgr dunst libnotify-bin
  # Clipboard clients for X11 and Wayland, and a clipboard manager (Xfce's settings daemon) that stores what
  # an ending program hands over.
  xclip wl-clipboard xfce4-settings
  # The real Wayland desktops the end-to-end tests start headless: KWin with the KDE portal (whose dialogs
  # need the QML modules and Qt's Wayland plugin, or it aborts on every request, and whose ksycoca tooling
  # comes with plasma-workspace), GNOME Shell with the GNOME portal (the Shell itself asks the screenshot
  # permission question; beside the rest, about 134 packages, 111 MB to download, 356 MB installed), and
  # weston.
  kwin-wayland xdg-desktop-portal-kde plasma-workspace qml-module-org-kde-kirigami2 qml-module-qtquick-controls2
  qml-module-qtquick-layouts qtwayland5 plasma-wayland-protocols
  gnome-shell xdg-desktop-portal-gnome
  weston
  # The packages' checks: the Debian package built from debian/ and checked by lintian, the desktop entry and
  # AppStream metainfo validated, the Windows installer built by NSIS.
  lintian debhelper dpkg-dev fakeroot desktop-file-utils appstream nsis
)

# Redrawing the pictures: Pango with Cairo, and the fonts of the how-to pictures and the buttons.
artwork_packages=(
  libpango1.0-dev fonts-mplus fonts-noto-cjk fonts-dejavu-core
)

packages=("${run_packages[@]}")
for option in "$@"; do
  case "$option" in
    --tests) packages+=("${test_packages[@]}") ;;
    --artwork) packages+=("${artwork_packages[@]}") ;;
    *) echo "usage: $0 [--tests] [--artwork]" >&2; exit 2 ;;
  esac
done

# One query for all of them: the names of those installed.
installed=" $(dpkg-query -W -f='${db:Status-Abbrev}|${Package}\n' "${packages[@]}" 2>/dev/null |
  awk -F'|' '$1 ~ /^ii/ { printf "%s ", $2 }' || true) "
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -o DPkg::Lock::Timeout=600 -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
