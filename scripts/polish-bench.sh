#!/usr/bin/env bash
# Measures the local search on the yeast benchmark networks: moves per second
# per thread, `vorna polish` from a random alignment (60 s, all cores, S3) on
# syeast0 vs syeast10 and vs syeast25, and `vorna align` with a two-minute
# budget split between the generations and the polish. Every final statistics
# file is recomputed with `vorna score` from its alignment file and compared.
#
# Usage: scripts/polish-bench.sh [BUILD_DIR]   (default: build)
# Environment: VORNA_DATA (default ../shared/data beside the repository, outside it), SECONDS_POLISH (60),
#              GA_MINUTES (0.2) and POLISH_AFTER_GA (108) for the align run,
#              SEED (1), THREADS (all processors). The networks are read where
#              they are; nothing is copied.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
DATA=${VORNA_DATA:-$(cd "$(dirname "$0")/.." && pwd)/../shared/data}  # outside the repository
VORNA="$BUILD/vorna"
SECONDS_POLISH=${SECONDS_POLISH:-60}
GA_MINUTES=${GA_MINUTES:-0.2}
POLISH_AFTER_GA=${POLISH_AFTER_GA:-108}
SEED=${SEED:-1}
THREADS=${THREADS:-$(nproc)}

for f in syeast0.el syeast10.gw syeast25.gw; do
  if [[ ! -f "$DATA/$f" ]]; then
    echo "polish-bench: $DATA/$f not found; set VORNA_DATA to the directory of the yeast networks" >&2
    exit 1
  fi
done
[[ -x "$VORNA" ]] || { echo "polish-bench: $VORNA not built" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
N1="$DATA/syeast0.el"

# A random alignment: every syeast0 vertex onto a shuffled syeast0 name (the
# other two networks have the same 1,004 names).
awk -v seed="$SEED" '{ for (i = 1; i <= 2; i++) if (!($i in seen)) { seen[$i] = 1; name[n++] = $i } }
  END { srand(seed); for (i = 0; i < n; i++) img[i] = name[i];
        for (i = n - 1; i > 0; i--) { j = int(rand() * (i + 1)); t = img[i]; img[i] = img[j]; img[j] = t }
        for (i = 0; i < n; i++) print name[i], img[i] }' "$N1" > "$WORK/random.txt"

stat_of() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

# Recomputes the final statistics from the final alignment and compares.
check_rescore() {  # PREFIX NETWORK2
  "$VORNA" score "$N1" "$2" "$1_final_alignment.txt" | sed -n '/^generation/,$p' > "$1_rescored.txt"
  if cmp -s "$1_rescored.txt" "$1_final_stats.txt"; then echo "  vorna score reproduces the final statistics: yes"
  else echo "  vorna score reproduces the final statistics: NO"; diff "$1_rescored.txt" "$1_final_stats.txt" || true; fi
}

report() {  # LABEL PREFIX SECONDS
  echo "$1: S3 $(stat_of S3_score "$2_final_stats.txt")  EC $(stat_of EC_score "$2_final_stats.txt")  node correctness $(stat_of node_correctness "$2_final_stats.txt")  ($3 s wall)"
}

if [[ -x "$BUILD/bench_scale" ]]; then
  echo "== the search's moves per second, yeast pair (bench_scale) =="
  VORNA_DATA="$DATA" "$BUILD/bench_scale" --benchmark_filter='BM_SearchMoves/vertices:0/' \
    --benchmark_counters_tabular=true 2>/dev/null | grep -v "^Graph"
fi

for net in syeast10 syeast25; do
  echo "== vorna polish, random start, $SECONDS_POLISH s, $THREADS threads, S3: syeast0 vs $net =="
  start=$(date +%s.%N)
  "$VORNA" polish "$N1" "$DATA/$net.gw" "$WORK/random.txt" --seconds "$SECONDS_POLISH" --threads "$THREADS" \
    --seed "$SEED" --measure S3 -o "$WORK" -n "polish_$net" > "$WORK/polish_$net.log"
  end=$(date +%s.%N)
  grep "^Polished" "$WORK/polish_$net.log"
  report "  result" "$WORK/polish_$net" "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')"
  check_rescore "$WORK/polish_$net" "$DATA/$net.gw"
done

echo "== vorna align: generations for $GA_MINUTES min, then --polish $POLISH_AFTER_GA s, $THREADS threads, S3: syeast0 vs syeast10 =="
start=$(date +%s.%N)
"$VORNA" align --network1 "$N1" --network2 "$DATA/syeast10.gw" --measure S3 --population 2000 \
  --generations 100000 --time-limit "$GA_MINUTES" --polish "$POLISH_AFTER_GA" --threads "$THREADS" --seed "$SEED" \
  -o "$WORK" -n align > "$WORK/align.log"
end=$(date +%s.%N)
grep -E "^(Time limit|Polished)" "$WORK/align.log"
report "  result" "$WORK/align" "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')"
check_rescore "$WORK/align" "$DATA/syeast10.gw"
