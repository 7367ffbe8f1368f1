#!/usr/bin/env bash
# Installs every package the build and the tests need on a fresh Debian machine.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev fonts-dejavu-core qt6-charts-dev libqt6opengl6-dev
  libsqlite3-dev libpq-dev postgresql
  libudev-dev libssl-dev libcli11-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  dosfstools mtools
  qemu-system-x86 busybox-static kmod cpio xz-utils zstd
  clang libclang-rt-14-dev
  libx11-dev libxcb1-dev fonts-dejavu-core xvfb xdotool
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
