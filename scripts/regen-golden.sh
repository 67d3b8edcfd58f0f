#!/bin/bash
# Rewrites the expected files of the golden runs (tests/golden/expected/) from
# the current build. The golden test exists to catch any change in what a
# seeded run writes: run this only when such a change is intended, and say
# why in the commit that carries the new files.
#
#   scripts/regen-golden.sh [path/to/vorna]     (default: build/vorna)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
vorna=$(realpath "${1:-$root/build/vorna}")
golden=$root/tests/golden
[ -x "$vorna" ] || { echo "regen-golden: no executable at $vorna (build first)" >&2; exit 1; }

cat >&2 <<'BANNER'
##########################################################################
#  REGENERATING THE GOLDEN FILES: the expected output of every seeded    #
#  golden run is about to be replaced by what this build writes. Review  #
#  `git diff tests/golden/expected` before committing, and commit it     #
#  only if every difference is intended.                                 #
##########################################################################
BANNER

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
while read -r name options; do
  case "$name" in ''|'#'*) continue ;; esac
  run=$work/$name
  mkdir -p "$run/out"
  cp "$golden/net1.el" "$golden/net2.el" "$golden/sim.csv" "$run/"
  # shellcheck disable=SC2086  # the options are words of the command line
  (cd "$run" && "$vorna" align --network1 net1.el --network2 net2.el -o out -n golden $options \
     >stdout.txt 2>/dev/null </dev/null)
  rm -rf "${golden:?}/expected/$name"
  mkdir -p "$golden/expected/$name"
  cp "$run/out/"* "$run/stdout.txt" "$golden/expected/$name/"
  echo "regen-golden: rewrote tests/golden/expected/$name ($(ls "$golden/expected/$name" | wc -l) files)" >&2
done <"$golden/cases.txt"
echo "regen-golden: done. The golden files now describe this build, not the previous one." >&2
