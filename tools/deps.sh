#!/usr/bin/env bash
# Installs whatever this project needs that the machine lacks (Debian 12).
# Safe to run again: packages already present are not touched.
set -euo pipefail
packages=(build-essential cmake ninja-build qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev googletest libgtest-dev
          libgmock-dev libbenchmark-dev fonts-dejavu-core xvfb xauth imagemagick clang
          libclang-rt-14-dev llvm python3 ccache dpkg-dev file desktop-file-utils appstream
          libmodbus-dev libhidapi-dev libgpiod-dev libtomlplusplus-dev pkg-config)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
