#!/usr/bin/env bash
# The Frank-Wolfe refiner's table: for each pair and kind of start, the
# median over seeds of S3 and node correctness (by names) before and after,
# the steps and the seconds of the refinement alone, one line per pair and
# start. Runs build/bench_frank_wolfe (build it first).
#   scripts/fw-bench.sh [THREADS] [SEEDS] [FORM]            the yeast pairs
#   PAIRS="NET1:NET2 ..." scripts/fw-bench.sh ...           other pairs
#   STARTS="construct random names:0.1 names:0.3" (default) the starts
# The yeast networks come from $VORNA_DATA (default ../shared/data beside the
# repository); FORM is auto, dense or restricted; FW_FLAT=share mixes the
# flat matrix into the starting point.
set -euo pipefail
cd "$(dirname "$0")/.."
threads=${1:-1}
seeds=${2:-3}
form=${3:-auto}
data=${VORNA_DATA:-$(pwd)/../shared/data}
pairs=${PAIRS:-"$data/syeast0.el:$data/syeast10.gw $data/syeast0.el:$data/syeast25.gw"}
starts=${STARTS:-"construct random names:0.1 names:0.3"}
bin=build/bench_frank_wolfe
[[ -x $bin ]] || { echo "fw-bench: build $bin first (cmake --build build --target bench_frank_wolfe)" >&2; exit 1; }

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

printf "%-28s %-12s %-8s %-19s %-17s %-6s %s\n" pair start form "S3 before->after" "NC before->after" steps seconds
for pair in $pairs; do
  n1=${pair%%:*}
  n2=${pair#*:}
  for start in $starts; do
    out=$(for s in $(seq 1 "$seeds"); do "$bin" "$n1" "$n2" "$start" "$s" "$threads" "$form" | grep "^start" | tail -1; done)
    col() { echo "$out" | awk -v k="$1" '{for (i = 1; i <= NF; ++i) if ($i == k) print $(i + '"$2"')}' | median; }
    s3a=$(col S3 1); s3b=$(col S3 3); nca=$(col NC 1); ncb=$(col NC 3); steps=$(col steps 1)
    secs=$(echo "$out" | awk '{for (i = 1; i <= NF; ++i) if ($i == "s" && $(i - 1) ~ /^[0-9.]+$/) print $(i - 1)}' | median)
    used=$(echo "$out" | awk '{for (i = 1; i <= NF; ++i) if ($i == "dense" || $i == "restricted") print $i}' | head -1)
    label="$(basename "$n1" | cut -d. -f1)/$(basename "$n2" | cut -d. -f1)"
    [[ $label == net1/net2 ]] && label=$(basename "$(dirname "$n1")")  # a generated pair: its directory
    printf "%-28s %-12s %-8s %-19s %-17s %-6s %s\n" "$label" \
      "$start" "$used" "$s3a->$s3b" "$nca->$ncb" "$steps" "$secs"
  done
done
