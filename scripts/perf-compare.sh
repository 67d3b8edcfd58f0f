#!/usr/bin/env bash
# Side-by-side speed of `vorna align` on the fast paths and on the reference
# paths (--reference: sparse-matrix scoring, linear roulette) with the same
# seed, a byte-for-byte comparison of every output file of the two runs, and
# the peak memory of a default-size run against its bound.
#
# Usage: scripts/perf-compare.sh [options]
#   --vorna PATH          the tool (default: build/vorna under the repository)
#   --data DIR            directory holding syeast0.el and syeast10.gw
#                         (default: $VORNA_DATA, else ../shared/data beside the
#                         repository); a generated pair of the same size
#                         (1,004 vertices, 8,323 / ~9,155 edges) is used when
#                         they are absent
#   --population N        speed runs' population (default 2000)
#   --generations N       speed runs' generations (default 200)
#   --threads N           worker threads (default: processors online)
#   --seed N              seed of both runs (default 1)
#   --memory-population N population of the memory run (default 15000)
#   --memory-generations N generations of the memory run (default 2000; peak
#                         memory does not depend on it, so fewer give the same
#                         figure sooner)
#   --skip-memory         no memory run
#   --keep DIR            leave the runs' files in DIR (default: a temporary
#                         directory, removed at the end)
# Exit status: 0 when the outputs are identical (and the memory is within its
# bound), 1 otherwise, 2 on a usage or set-up error.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
vorna="$repo/build/vorna"
data="${VORNA_DATA:-$repo/../shared/data}"
population=2000
generations=200
threads=$(getconf _NPROCESSORS_ONLN)
seed=1
mem_population=15000
mem_generations=2000
skip_memory=0
keep=""

die() { echo "perf-compare: $*" >&2; exit 2; }

while [ $# -gt 0 ]; do
  case "$1" in
    --vorna) vorna=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --population) population=$2; shift 2 ;;
    --generations) generations=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --memory-population) mem_population=$2; shift 2 ;;
    --memory-generations) mem_generations=$2; shift 2 ;;
    --skip-memory) skip_memory=1; shift ;;
    --keep) keep=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown option $1 (see --help)" ;;
  esac
done

[ -x "$vorna" ] || die "no executable at $vorna (build it, or pass --vorna)"
[ -x /usr/bin/time ] || die "/usr/bin/time is needed for the wall time and peak memory (package: time)"
vorna=$(cd "$(dirname "$vorna")" && pwd)/$(basename "$vorna")

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  work=$(cd "$keep" && pwd)
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/vorna-perf-XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi

if [ -f "$data/syeast0.el" ] && [ -f "$data/syeast10.gw" ]; then
  net1=$(cd "$data" && pwd)/syeast0.el
  net2=$(cd "$data" && pwd)/syeast10.gw
  pair="syeast0 vs syeast10"
else
  "$vorna" generate --vertices 1004 --avg-degree 16.58 --noise 0.1 --seed 1 -o "$work/pair" > /dev/null
  net1=$work/pair/net1.el
  net2=$work/pair/net2.el
  pair="generated 1,004-vertex pair"
fi

# run NAME ARGS...: one align run in $work/NAME, writing into the current
# directory there so that both runs' files (the parameter file included) can
# be equal; leaves "wall_seconds peak_kb" in $work/NAME.time.
run() {
  local name=$1; shift
  rm -rf "${work:?}/$name"
  mkdir -p "$work/$name"
  (cd "$work/$name" &&
     /usr/bin/time -f "%e %M" -o "$work/$name.time" \
       "$vorna" align --network1 "$net1" --network2 "$net2" -o . -n run "$@" > "$work/$name.log" 2>&1) ||
    { cat "$work/$name.log" >&2; die "run $name failed"; }
}

sizes() { awk '/^Graph .* read\./ { printf "%s%s/%s", sep, $(NF - 3), $(NF - 1); sep = " vs " }' "$1"; }
echo "speed runs: population $population, $generations generations, S3, $threads threads, seed $seed"
common=(-m S3 -p "$population" -g "$generations" -t "$threads" -s "$seed")
run fast "${common[@]}"
echo "pair: $pair, $(sizes "$work/fast.log") vertices/edges"
run reference "${common[@]}" --reference

status=0
files=$(cd "$work/fast" && ls)
if [ "$files" != "$(cd "$work/reference" && ls)" ]; then
  echo "DIFFERENT: the runs wrote different sets of files"
  status=1
fi
for f in $files; do
  if cmp -s "$work/fast/$f" "$work/reference/$f"; then
    echo "  identical: $f"
  else
    echo "  DIFFERENT: $f"
    status=1
  fi
done

read -r fast_s fast_kb < "$work/fast.time"
read -r ref_s ref_kb < "$work/reference.time"
awk -v f="$fast_s" -v r="$ref_s" 'BEGIN {
  printf "wall time: fast %.2f s, reference %.2f s, reference / fast = %.1fx\n", f, r, (f > 0 ? r / f : 0) }'

if [ "$skip_memory" = 0 ]; then
  # The fixed part (program, networks, score index, thread stacks) is what a
  # run with the smallest population holds.
  run base -m S3 -p 2 -g 1 -t "$threads" -s "$seed"
  run memory -m S3 -p "$mem_population" -g "$mem_generations" -t "$threads" -s "$seed"
  read -r _ base_kb < "$work/base.time"
  read -r mem_s mem_kb < "$work/memory.time"
  n2=$(awk '/^Graph .* read\./ { n = $(NF - 3) } END { print n }' "$work/memory.log")
  elite=$(awk -v p="$mem_population" 'BEGIN { printf "%d", p * 0.5 }')
  awk -v kb="$mem_kb" -v base="$base_kb" -v p="$mem_population" -v e="$elite" -v n2="$n2" \
      -v g="$mem_generations" -v s="$mem_s" 'BEGIN {
    perms = (2 * p - e) * n2 * 4 / 1024 / 1024
    bound = 1.25 * perms + base / 1024
    printf "memory run: population %d, %d generations, %.1f s\n", p, g, s
    printf "peak resident: %.1f MiB; permutations %.1f MiB, fixed part %.1f MiB, bound 1.25 x permutations + fixed = %.1f MiB (%.2f of it)\n",
      kb / 1024, perms, base / 1024, bound, kb / 1024 / bound
    exit (kb / 1024 <= bound ? 0 : 1) }' || { echo "OVER the memory bound"; status=1; }
fi
exit $status
