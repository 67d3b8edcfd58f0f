#!/usr/bin/env bash
# Checks the installation from the Release tree in build/ (scripts/setup.sh
# builds it): installs into a temporary prefix and builds and runs a small
# consumer project against it (find_package(vorna)), imports the installed
# Python module; then builds the Debian package, installs it with dpkg, runs
# the installed programs, builds the consumer against it and removes the
# package again (as root only).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== install into a temporary prefix =="
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
cmake -S tests/install/consumer -B "$tmp/consumer" -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
cmake --build "$tmp/consumer" -j"$(nproc)" >/dev/null
out=$("$tmp/consumer/consumer")
grep -qx "EC_score 1.000000" <<<"$out" || { echo "consumer printed:"; echo "$out"; exit 1; } >&2
"$tmp/prefix/bin/vorna" --version
test -s "$tmp/prefix/share/man/man1/vorna.1"
if [[ -d "$tmp/prefix/lib/python3/dist-packages/vorna" ]]; then
  PYTHONPATH="$tmp/prefix/lib/python3/dist-packages" /usr/bin/python3 -c \
    'import vorna; r = vorna.align([("a", "b"), ("b", "c")], [("x", "y"), ("y", "z"), ("z", "w")], population=10, generations=5, seed=1, threads=1); print("python module", vorna.__version__, "EC", r.ec)'
fi

echo "== Debian package =="
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/vorna_*.deb | head -1)
dpkg-deb --info "$deb" | grep -E '^ (Package|Version|Depends):'
# Only headers whose libraries the package ships (not the window's, not vorna-mpi's).
if dpkg-deb -c "$deb" | grep -E 'include/vorna/(ui|mpi)/'; then
  echo "the package ships headers of libraries it does not ship" >&2
  exit 1
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "not root: $deb built, not installed"
  exit 0
fi
if dpkg-query -W -f='${Status}' vorna 2>/dev/null | grep -q "install ok installed"; then
  echo "a vorna package is installed already; leaving it alone" >&2
  exit 1
fi
# dpkg may be locked for a moment by another package operation.
dpkg_retry() {
  for _ in $(seq 30); do
    "$@" && return 0
    fuser /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock >/dev/null 2>&1 || return 1
    sleep 2
  done
  return 1
}
dpkg_retry dpkg -i "$deb"
status=0
/usr/bin/vorna --version || status=1
test -s /usr/share/man/man1/vorna.1 || status=1
# The package's CMake configuration, found on the system's own prefix.
if cmake -S tests/install/consumer -B "$tmp/consumer-deb" >/dev/null && cmake --build "$tmp/consumer-deb" >/dev/null; then
  grep -qx "EC_score 1.000000" <<<"$("$tmp/consumer-deb/consumer")" || status=1
else
  status=1
fi
if [[ -e /usr/lib/python3/dist-packages/vorna/__init__.py ]]; then
  (cd / && /usr/bin/python3 -c 'import vorna; print("installed python module", vorna.__version__)') || status=1
fi
dpkg_retry dpkg -r vorna
# The import above, as root, wrote byte code beside the module: removal takes it too.
if [[ -e /usr/lib/python3/dist-packages/vorna ]]; then
  echo "dpkg -r left /usr/lib/python3/dist-packages/vorna behind:" >&2
  find /usr/lib/python3/dist-packages/vorna >&2
  status=1
fi
exit $status
