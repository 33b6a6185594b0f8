#!/usr/bin/env bash
# Installs the Debian packages that building and testing deskclip need; quick when all are present.
set -euo pipefail
packages=(
  build-essential cmake pkg-config libgtest-dev
  libx11-dev libx11-xcb-dev libxext-dev libxrandr-dev libxft-dev libfontconfig-dev libcanberra-dev libxtst-dev libjpeg62-turbo-dev
  xvfb xdotool x11-xserver-utils x11-utils libjpeg-turbo-progs fonts-dejavu-core
  alsa-utils libasound2 libcanberra0 scrot locales bindfs fuse3
  sway xwayland
  libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev libfreetype-dev libfontconfig-dev swaybg grim
  # The desktop portal's grab and its tests: xdg-desktop-portal 1.16 offers Screenshot only beside an Access
  # backend (-gtk's); its wlr backend quits without PipeWire.
  libsystemd-dev libpng-dev dbus xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk pipewire
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
