#!/usr/bin/env bash
# Installs the Debian packages the project needs (when missing), then configures
# and builds the Release tree in build/. Safe to run again: it only installs what
# is missing and rebuilds incrementally.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  cmake g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libeigen3-dev libcli11-dev libfltk1.3-dev zlib1g-dev
  clang libclang-rt-dev
  xvfb xdotool x11-utils imagemagick
  python3-dev pybind11-dev python3-pybind11 python3-networkx python3-pytest
  python3-setuptools python3-wheel python3-venv python3-pip
  libopenmpi-dev openmpi-bin
  gnuplot-nox dpkg-dev file
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [[ "${SETUP_NO_BUILD:-0}" != 1 ]]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
  cmake --build build -j"$(nproc)"
fi
