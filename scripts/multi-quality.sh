#!/usr/bin/env bash
# Multiple-alignment quality in one command: `vorna multialign` on generated
# families of noisy copies (their true clusters known) and on the three yeast
# networks, against the targets: mean pairwise S3 against the true clusters',
# cluster correctness, peak memory, and the pairwise S3 the clusters induce
# against `vorna align --seconds` given the same total budget divided over
# the pairs. A Markdown report.
#
# Families (each copy: its own deletions and additions of network edges, its
# own extra vertices with the network's degree distribution, names of its own):
#   F2k   5 copies of a 2,000-vertex network, degree 10, 5% deleted, 5% added, 5% extra; 120 s
#   F10k  5 copies of a 10,000-vertex network, the same noise; 300 s
#   Y3    syeast0, syeast10, syeast25 (no truth); 60 s
# Every figure is the median over the seeds (and generator instances).
# Runs are kept in WORK/runs and reused when the script is run again (delete
# the folder, or set FRESH=1, after changing the program).
#
# Usage: scripts/multi-quality.sh [BUILD_DIR]        (default: build)
# Environment (defaults in brackets):
#   VORNA_DATA  folder of syeast0.el, syeast10.gw, syeast25.gw [../shared/data beside the repository]
#   WORK        work folder [BUILD_DIR/multi-quality]
#   THREADS     threads of every run [processors online]
#   SEEDS       search seeds ["1 2 3"]
#   INSTANCES   generator seeds of the families ["1"]
#   SETS        what to measure ["F2k F10k Y3"]
#   PAIRWISE    1: also the pairwise comparison (on F2k) [1]
#   SCALE       factor on the budgets (at least 1 s each) [1]
#   QUICK=1     a check that everything works in a few minutes: SEEDS="1",
#               SETS="F2k Y3", SCALE=0.1 (each still overridable)
set -euo pipefail
cd "$(dirname "$0")/.."
REPO=$(pwd)
BUILD=${1:-build}
VORNA="$BUILD/vorna"
[[ -x "$VORNA" ]] || { echo "multi-quality: $VORNA not built (cmake --build $BUILD)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "multi-quality: /usr/bin/time not found (Debian package time)" >&2; exit 1; }

if [[ ${QUICK:-0} == 1 ]]; then
  : "${SEEDS:=1}" "${SETS:=F2k Y3}" "${SCALE:=0.1}"
fi
DATA=${VORNA_DATA:-$(cd "$REPO/.." && pwd)/shared/data}
WORK=${WORK:-$BUILD/multi-quality}
THREADS=${THREADS:-$(nproc)}
SEEDS=${SEEDS:-1 2 3}
INSTANCES=${INSTANCES:-1}
SETS=${SETS-F2k F10k Y3}
PAIRWISE=${PAIRWISE:-1}
SCALE=${SCALE:-1}
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
[[ ${FRESH:-0} == 1 ]] && rm -rf "$WORK/runs"
mkdir -p "$WORK/runs"
echo "multi-quality: work folder $WORK; threads $THREADS; seeds $SEEDS; instances $INSTANCES"

scaled() { awk -v b="$1" -v f="$SCALE" 'BEGIN { v = int(b * f + 0.5); print v < 1 ? 1 : v }'; }
median() { sort -g | awk '{ v[n++] = $1 } END { if (n == 0) print "nan"; else if (n % 2) print v[(n - 1) / 2]; else print (v[n / 2 - 1] + v[n / 2]) / 2 }'; }
stat_of() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
fmt() { awk -v v="$1" 'BEGIN { if (v == "nan" || v == "") print "—"; else printf "%.4f", v }'; }

# Sets FILES (the --network options), TRUTH and BUDGET for a set and instance.
set_files() {  # SET INSTANCE
  local dir="$WORK/${1,,}_$2" n
  TRUTH=""
  case $1 in
    F2k|F10k)
      n=$([[ $1 == F2k ]] && echo 2000 || echo 10000)
      BUDGET=$([[ $1 == F2k ]] && echo 120 || echo 300)
      if [[ ! -f "$dir/true_clusters.tsv" ]]; then
        echo "multi-quality: generating $1 instance $2 into $dir" >&2
        "$VORNA" generate --copies 5 --vertices "$n" --avg-degree 10 --delete 0.05 --noise 0.05 \
          --extra-vertices $((n / 20)) --extra-degrees matched --seed "$2" -o "$dir" > /dev/null
      fi
      FILES=""
      for c in 1 2 3 4 5; do FILES="$FILES --network $dir/copy$c.el"; done
      TRUTH=$dir/true_clusters.tsv ;;
    Y3)
      BUDGET=60
      for f in syeast0.el syeast10.gw syeast25.gw; do
        [[ -f $DATA/$f ]] || { echo "multi-quality: $DATA/$f not found; set VORNA_DATA" >&2; exit 1; }
      done
      FILES="--network $DATA/syeast0.el --network $DATA/syeast10.gw --network $DATA/syeast25.gw" ;;
    *) echo "multi-quality: unknown set $1 (known: F2k F10k Y3)" >&2; exit 1 ;;
  esac
  BUDGET=$(scaled "$BUDGET")
}

# One multialign run unless its result is there; prints
# "mean_S3 cluster_correctness adjusted_nc wall peak_kib true_mean_S3".
measure() {  # SET INSTANCE SEED
  local dir="$WORK/runs/multi_$1_i$2_${BUDGET}s_t${THREADS}_s$3"
  if [[ ! -f "$dir/result" ]]; then
    rm -rf "$dir"; mkdir -p "$dir"
    echo "multi-quality: $1 instance $2, ${BUDGET} s, $THREADS threads, seed $3" >&2
    local truth_opt=""
    [[ -n $TRUTH ]] && truth_opt="--truth $TRUTH"
    # shellcheck disable=SC2086
    /usr/bin/time -f "%e %M" -o "$dir/time" "$VORNA" multialign $FILES --seconds "$BUDGET" -t "$THREADS" -s "$3" \
      -o "$dir" -n m $truth_opt > "$dir/out" 2> "$dir/err" || { echo "multi-quality: failed, see $dir/err" >&2; tail -3 "$dir/err" >&2; exit 1; }
    local true_s3=nan
    if [[ -n $TRUTH ]]; then
      # shellcheck disable=SC2086
      "$VORNA" multialign $FILES --clusters "$TRUTH" > "$dir/truth_out" 2> /dev/null
      true_s3=$(stat_of mean_S3 "$dir/truth_out")
    fi
    local cc nc
    cc=$(stat_of cluster_correctness "$dir/out"); nc=$(stat_of adjusted_node_correctness "$dir/out")
    echo "$(stat_of mean_S3 "$dir/out") ${cc:-nan} ${nc:-nan} $(cat "$dir/time") $true_s3" > "$dir/result"
  fi
  cat "$dir/result"
}

REPORT="$WORK/multi-quality.md"
{
  echo "# Multiple-alignment quality"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors online, commit $(git -C "$REPO" rev-parse --short HEAD 2>/dev/null || echo unknown), \`scripts/multi-quality.sh\` (threads $THREADS; seeds: $SEEDS; instances: $INSTANCES; budget factor $SCALE). Medians over seeds and instances."
  echo
  echo "| set | budget | mean S3 | true clusters' mean S3 | ratio | target ratio | cluster correctness | target | adjusted NC | wall (median) | peak memory | target memory | met |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
} > "$REPORT"

for set in $SETS; do
  lines=""
  insts=$INSTANCES
  [[ $set == Y3 ]] && insts=1
  for inst in $insts; do
    set_files "$set" "$inst"
    for s in $SEEDS; do measure "$set" "$inst" "$s" > /dev/null; lines="$lines$(measure "$set" "$inst" "$s")"$'\n'; done
  done
  lines=$(grep . <<< "$lines")
  s3=$(awk '{ print $1 }' <<< "$lines" | median)
  cc=$(awk '{ print $2 }' <<< "$lines" | awk '$1 != "nan"' | median)
  nc=$(awk '{ print $3 }' <<< "$lines" | awk '$1 != "nan"' | median)
  wall=$(awk '{ print $4 }' <<< "$lines" | median)
  peak=$(awk '$5 > m { m = $5 } END { print m + 0 }' <<< "$lines")
  true_s3=$(awk '{ print $6 }' <<< "$lines" | awk '$1 != "nan"' | median)
  ratio=$(awk -v a="$s3" -v t="$true_s3" 'BEGIN { if (t == "nan" || t == "") print "nan"; else print a / t }')
  case $set in
    F2k) t_ratio=0.98; t_cc=0.95; t_mem=- ;;
    F10k) t_ratio=0.95; t_cc=0.90; t_mem=4096 ;;
    *) t_ratio=-; t_cc=-; t_mem=- ;;
  esac
  met=""
  [[ $t_ratio != - ]] && met=$(awk -v r="$ratio" -v t="$t_ratio" -v c="$cc" -v u="$t_cc" 'BEGIN { printf "%s %s", (r + 0 >= t) ? "yes" : "**no**", (c + 0 >= u) ? "yes" : "**no**" }')
  [[ $t_mem != - ]] && met="$met $( (( peak / 1024 <= t_mem )) && echo yes || echo '**no**')"
  echo "| $set | ${BUDGET} s | $(fmt "$s3") | $(fmt "$true_s3") | $(fmt "$ratio") | $([[ $t_ratio == - ]] && echo — || echo "≥ $t_ratio") | $(fmt "$cc") | $([[ $t_cc == - ]] && echo — || echo "≥ $t_cc") | $(fmt "$nc") | ${wall} s | $((peak / 1024)) MiB | $([[ $t_mem == - ]] && echo — || echo "≤ $t_mem MiB") | ${met:-—} |" >> "$REPORT"
done

# Consistency: every pair's S3 from the clusters against a pairwise run with
# the total budget divided over the ten pairs (first instance, first seed).
if [[ $PAIRWISE == 1 ]] && [[ " $SETS " == *" F2k "* ]]; then
  inst=${INSTANCES%% *}; seed=${SEEDS%% *}
  set_files F2k "$inst"
  multi_out="$WORK/runs/multi_F2k_i${inst}_${BUDGET}s_t${THREADS}_s${seed}/out"
  per=$(awk -v b="$BUDGET" 'BEGIN { printf "%.3f", b / 10 }')
  {
    echo
    echo "Consistency on F2k (instance $inst, seed $seed): S3 of each pair as the clusters induce it, against \`vorna align --seconds $per\` ($THREADS threads) on that pair (the total budget over the 10 pairs); target: within 0.02 or better."
    echo
    echo "| pair | clusters S3 | pairwise S3 | clusters − pairwise | within 0.02 or better |"
    echo "|---|---|---|---|---|"
  } >> "$REPORT"
  for a in 1 2 3 4 5; do
    for b in $(seq $((a + 1)) 5); do
      n1="$WORK/f2k_$inst/copy$a.el"; n2="$WORK/f2k_$inst/copy$b.el"
      run="$WORK/runs/pair_F2k_i${inst}_${a}_${b}_${per}s_t${THREADS}_s${seed}"
      if [[ ! -f "$run/run_final_stats.txt" ]]; then
        rm -rf "$run"; mkdir -p "$run"
        echo "multi-quality: pairwise copy$a copy$b ${per} s" >&2
        "$VORNA" align --network1 "$n1" --network2 "$n2" --seconds "$per" --seed "$seed" --threads "$THREADS" \
          -o "$run" -n run > "$run/log" 2>&1 || { echo "multi-quality: pairwise run failed, see $run/log" >&2; exit 1; }
      fi
      p_s3=$(stat_of S3_score "$run/run_final_stats.txt")
      m_s3=$(awk -v x="$n1" -v y="$n2" '$1 == "pair" && (($2 == x && $3 == y) || ($2 == y && $3 == x)) { print $9 }' "$multi_out")
      d=$(awk -v m="$m_s3" -v p="$p_s3" 'BEGIN { printf "%+.4f", m - p }')
      ok=$(awk -v d="$d" 'BEGIN { print (d + 0 >= -0.02) ? "yes" : "**no**" }')
      echo "| copy$a–copy$b | $(fmt "$m_s3") | $(fmt "$p_s3") | $d | $ok |" >> "$REPORT"
    done
  done
fi

echo "multi-quality: report $REPORT"
cat "$REPORT"
