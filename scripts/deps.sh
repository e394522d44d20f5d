#!/usr/bin/env bash
# Installs the Debian packages kove builds and runs with, only those missing.
set -euo pipefail
PACKAGES=(
  build-essential cmake pkg-config
  libsdl2-dev
  libfreetype-dev libfontconfig-dev fonts-ipafont-gothic fonts-ipafont-mincho
  libpng-dev libjpeg62-turbo-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libvorbis-dev libogg-dev libmpg123-dev
  libgtest-dev libbenchmark-dev libpixman-1-dev
  # The resampling benchmark's anchor.
  libswresample-dev
  # Japanese prose for the message layout test.
  manpages-ja
  # Ogg Vorbis sounds for the sound decoder tests.
  sound-theme-freedesktop
  # WEB opens pages and documents with the desktop's handler.
  xdg-utils
)
# `make fuzz` also needs clang with its sanitizer and libFuzzer runtime.
if [ "${1:-}" = "--fuzz" ]; then
  PACKAGES+=(clang libclang-rt-dev)
fi
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
