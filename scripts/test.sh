#!/usr/bin/env bash
# Installs what is missing, builds the Release tree in build/ and runs every
# test. The window tests need an X display: without one they run under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cd build
if [[ -z "${DISPLAY:-}" ]] && command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)"
else
  ctest --output-on-failure -j"$(nproc)"
fi
