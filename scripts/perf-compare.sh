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
#                         repository, outside it); a generated pair of the same size
#                         (1,004 vertices, 8,323 / ~9,155 edges) is used when
#                         they are absent
#   --population N        speed runs' population (default 2000)
#   --generations N       speed runs' generations (default 200)
#   --threads N           worker threads (default: processors online)
#   --seed N              seed of both runs (default 1)
#   --repeat N            alternate the two runs N times and report the median
#                         wall times (default 3; the machine may be shared)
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
data="${VORNA_DATA:-$repo/../shared/data}"  # outside the repository
population=2000
generations=200
threads=$(getconf _NPROCESSORS_ONLN)
seed=1
repeat=3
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
    --repeat) repeat=$2; shift 2 ;;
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

# same DIR_A DIR_B: every file of the two runs is equal, and so are the sets.
same() {
  local ok=0 f
  [ "$(cd "$1" && ls)" = "$(cd "$2" && ls)" ] || { echo "  DIFFERENT: the runs wrote different sets of files"; ok=1; }
  for f in $(cd "$1" && ls); do
    cmp -s "$1/$f" "$2/$f" || { echo "  DIFFERENT: $f ($1 vs $2)"; ok=1; }
  done
  return $ok
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

status=0
fast_times=() ref_times=()
for i in $(seq "$repeat"); do
  run "fast$i" "${common[@]}"
  run "reference$i" "${common[@]}" --reference
  [ "$i" = 1 ] && echo "pair: $pair, $(sizes "$work/fast1.log") vertices/edges"
  read -r s _ < "$work/fast$i.time"; fast_times+=("$s")
  read -r s _ < "$work/reference$i.time"; ref_times+=("$s")
  same "$work/fast1" "$work/fast$i" || status=1
  same "$work/fast1" "$work/reference$i" || status=1
done
if [ $status = 0 ]; then
  echo "outputs: all $((2 * repeat)) runs wrote the same files byte for byte: $(cd "$work/fast1" && echo *)"
fi
fast_s=$(printf '%s\n' "${fast_times[@]}" | median)
ref_s=$(printf '%s\n' "${ref_times[@]}" | median)
awk -v f="$fast_s" -v r="$ref_s" -v fa="${fast_times[*]}" -v ra="${ref_times[*]}" 'BEGIN {
  printf "wall time (median): fast %.2f s, reference %.2f s, reference / fast = %.1fx  [fast: %s; reference: %s]\n",
    f, r, (f > 0 ? r / f : 0), fa, ra }'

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
