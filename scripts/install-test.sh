#!/usr/bin/env bash
# Checks the installation from the Release tree in build/ (scripts/setup.sh
# builds it): installs into a temporary prefix and builds and runs a small
# consumer project against it (find_package(vorna)), imports the installed
# Python module; installs the Python module with `pip install .` into a
# virtual environment (system site packages, no network); then builds the
# Debian packages (vorna, and vorna-mpi when it is built), installs them with
# dpkg, runs the installed programs, builds the consumer against them and
# removes them again (as root only).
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
if [[ -x "$build/vorna-mpi" ]]; then
  "$tmp/prefix/bin/vorna-mpi" --version
  test -s "$tmp/prefix/share/man/man1/vorna-mpi.1"
fi
if [[ -d "$tmp/prefix/lib/python3/dist-packages/vorna" ]]; then
  PYTHONPATH="$tmp/prefix/lib/python3/dist-packages" /usr/bin/python3 -c \
    'import vorna; r = vorna.align([("a", "b"), ("b", "c")], [("x", "y"), ("y", "z"), ("z", "w")], population=10, generations=5, seed=1, threads=1); print("python module", vorna.__version__, "EC", r.ec)'
fi

echo "== pip install . (virtual environment, system site packages, offline) =="
# Debian's own interpreter, whose build packages (python3-setuptools,
# python3-wheel, pybind11-dev) the build uses.
/usr/bin/python3 -m venv --system-site-packages "$tmp/venv"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} VORNA_PIP_BUILD_DIR=${VORNA_PIP_BUILD_DIR:-$PWD/build-pip} \
  "$tmp/venv/bin/pip" install --quiet --no-build-isolation --no-index --no-cache-dir . >"$tmp/pip.log" 2>&1 ||
  { cat "$tmp/pip.log"; exit 1; } >&2
# From elsewhere, so that the clone's python/ cannot stand in for the installed package.
(cd "$tmp" && "$tmp/venv/bin/python" - <<'PY'
import vorna
assert vorna.__file__.startswith(__import__("sys").prefix), vorna.__file__
g1, g2, truth = vorna.generate(60, avg_degree=4, seed=3)
r = vorna.align(g1, g2, moves=20000, seed=1, threads=2)
assert vorna.score(g1, g2, r.mapping) == r.statistics
print("pip-installed python module", vorna.__version__, repr(r))
PY
)

echo "== Debian packages =="
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/vorna_*.deb | head -1)
dpkg-deb --info "$deb" | grep -E '^ (Package|Version|Depends):'
# Only headers whose libraries the package ships (not the window's, not vorna-mpi's).
if dpkg-deb -c "$deb" | grep -E 'include/vorna/(ui|mpi)/'; then
  echo "the package ships headers of libraries it does not ship" >&2
  exit 1
fi
mpi_deb=
if [[ -x "$build/vorna-mpi" ]]; then
  mpi_deb=$(ls -t "$build"/vorna-mpi_*.deb | head -1)
  dpkg-deb --info "$mpi_deb" | grep -E '^ (Package|Version|Depends):'
  # Open MPI stays out of the main package.
  if dpkg-deb -f "$deb" Depends | grep -q mpi; then echo "the vorna package depends on MPI" >&2; exit 1; fi
  dpkg-deb -c "$mpi_deb" | grep -q './usr/share/man/man1/vorna-mpi.1' || { echo "no man page in $mpi_deb" >&2; exit 1; }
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
dpkg_retry dpkg -i "$deb" ${mpi_deb:+"$mpi_deb"}
status=0
/usr/bin/vorna --version || status=1
test -s /usr/share/man/man1/vorna.1 || status=1
if [[ -n "$mpi_deb" ]]; then
  /usr/bin/vorna-mpi --version || status=1
  test -s /usr/share/man/man1/vorna-mpi.1 || status=1
fi
# The package's CMake configuration, found on the system's own prefix.
if cmake -S tests/install/consumer -B "$tmp/consumer-deb" >/dev/null && cmake --build "$tmp/consumer-deb" >/dev/null; then
  grep -qx "EC_score 1.000000" <<<"$("$tmp/consumer-deb/consumer")" || status=1
else
  status=1
fi
if [[ -e /usr/lib/python3/dist-packages/vorna/__init__.py ]]; then
  (cd / && /usr/bin/python3 -c 'import vorna; print("installed python module", vorna.__version__)') || status=1
fi
dpkg_retry dpkg -r vorna ${mpi_deb:+vorna-mpi}
# The import above, as root, wrote byte code beside the module: removal takes it too.
if [[ -e /usr/lib/python3/dist-packages/vorna ]]; then
  echo "dpkg -r left /usr/lib/python3/dist-packages/vorna behind:" >&2
  find /usr/lib/python3/dist-packages/vorna >&2
  status=1
fi
exit $status
