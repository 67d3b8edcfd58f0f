#!/usr/bin/env bash
# Search quality in one command: the target table (yeast, yeast against rat,
# and generated pairs of 10,000, 50,000 and 100,000 vertices), the comparison
# with polish-only from a random map at the same budget and threads, the
# polish of a slightly damaged true map, and the time-quality curve (median
# S3 over the budgets) as a Markdown report and a PNG drawn by gnuplot.
#
# The generated pairs are hard ones: network 2 lacks a share of network 1's
# edges, has as many noise edges added, has extra vertices with network 1's
# degree distribution, and names its vertices anew, so only the generator's
# true map (scored with `vorna score --truth`) tells which vertices are right:
#   G10k    10,000 vertices, degree 10, 10% deleted, 10% added, 10% extra  (INSTANCES)
#   G10k25  10,000 vertices, degree 10, 25% deleted, 25% added, no extra   (INSTANCES)
#   G50k    50,000 vertices, degree 10, as G10k                            (LARGE_INSTANCES)
#   G100k  100,000 vertices, degree 20 (1,000,000 edges), as G10k          (LARGE_INSTANCES)
# An instance is a generator seed. For every instance the true map's S3 is
# measured, and a target relative to it must hold on every instance.
#
# Every figure is the median over the seeds, read from the run's final
# statistics file, which must equal `vorna score` of its final alignment.
# Runs are kept in WORK/runs and reused when the script is run again (delete
# the folder, or set FRESH=1, after changing the program).
#
# Usage: scripts/quality.sh [BUILD_DIR]            (default: build)
# Environment (defaults in brackets):
#   VORNA_DATA     folder of syeast0.el, syeast10.gw, syeast25.gw, RNorvegicus18.gw
#                  [../shared/data beside the repository, outside it]
#   WORK           work folder for the generated pairs, runs and report [BUILD_DIR/quality]
#   THREADS        threads of the runs whose target names none [processors online]
#   SEEDS          seeds of every measurement ["1 2 3"]
#   INSTANCES      generator seeds of G10k and G10k25 ["1 2 3 4 5"]
#   LARGE_INSTANCES generator seeds of G50k and G100k ["1"]
#   PAIRS          pairs of the target table, may be empty
#                  ["Y0-Y10 Y0-Y25 Y0-RN G10k G10k25 G50k G100k"]
#   CURVE_PAIRS    pairs of the curve, may be empty [PAIRS]
#   POLISH_ONLY=0  skip the polish-only runs beside the search (their columns show "-")
#   CURVE_BUDGETS  budgets of the curve in seconds ["1 3 10 30 60 120"]
#   SCALE          factor on the table's budgets (at least 1 s each) [1]
#   SEARCH_MODE    "seconds" (vorna align --seconds) or "split" (generations for
#                  a tenth of the budget, then --polish for the rest) [seconds
#                  when vorna align offers it]
#   PNG            where to write the curve, e.g. docs/time-quality.png [WORK/time-quality.png]
#   QUICK=1        a check that everything works in a few minutes: SEEDS="1",
#                  INSTANCES="1 2", PAIRS="Y0-Y10 Y0-RN G10k", CURVE_BUDGETS="1 3",
#                  SCALE=0.05 (each still overridable). The full run takes hours.
#
# Per-phase times: lines of a run's output that begin with "Phase" are copied
# into the report, for the first seed of every generated pair.
set -euo pipefail
cd "$(dirname "$0")/.."
REPO=$(pwd)
BUILD=${1:-build}
VORNA="$BUILD/vorna"
[[ -x "$VORNA" ]] || { echo "quality: $VORNA not built (cmake --build $BUILD)" >&2; exit 1; }
command -v gnuplot > /dev/null || { echo "quality: gnuplot not installed (scripts/setup.sh installs it)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "quality: /usr/bin/time not found (Debian package time)" >&2; exit 1; }

if [[ ${QUICK:-0} == 1 ]]; then
  : "${SEEDS:=1}" "${INSTANCES:=1 2}" "${PAIRS:=Y0-Y10 Y0-RN G10k}" "${CURVE_BUDGETS:=1 3}" "${SCALE:=0.05}"
fi
DATA=${VORNA_DATA:-$(cd "$REPO/.." && pwd)/shared/data}  # outside the repository
WORK=${WORK:-$BUILD/quality}
THREADS=${THREADS:-$(nproc)}
SEEDS=${SEEDS:-1 2 3}
INSTANCES=${INSTANCES:-1 2 3 4 5}
LARGE_INSTANCES=${LARGE_INSTANCES:-1}
PAIRS=${PAIRS-Y0-Y10 Y0-Y25 Y0-RN G10k G10k25 G50k G100k}
CURVE_PAIRS=${CURVE_PAIRS-$PAIRS}
POLISH_ONLY=${POLISH_ONLY:-1}
CURVE_BUDGETS=${CURVE_BUDGETS:-1 3 10 30 60 120}
SCALE=${SCALE:-1}
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
PNG=${PNG:-$WORK/time-quality.png}
[[ ${FRESH:-0} == 1 ]] && rm -rf "$WORK/runs"
mkdir -p "$WORK/runs"

if [[ -z ${SEARCH_MODE:-} ]]; then
  if "$VORNA" align --help 2>/dev/null | grep -q -- '--seconds'; then SEARCH_MODE=seconds; else SEARCH_MODE=split; fi
fi

echo "quality: looking for the benchmark networks in $DATA (set VORNA_DATA to change)"
echo "quality: work folder $WORK; search: $SEARCH_MODE; threads $THREADS; seeds $SEEDS"

# ---- the pairs ----

need_data() {
  if [[ ! -f "$DATA/$1" ]]; then
    echo "quality: $DATA/$1 not found; set VORNA_DATA to the folder of the benchmark networks" >&2
    exit 1
  fi
}

# DIR VERTICES DEGREE DELETE NOISE EXTRA SEED: one generated instance, and
# the true map's measures in DIR/true_stats.txt.
generated() {
  if [[ ! -f "$1/true_stats.txt" ]]; then
    echo "quality: generating $(basename "$1") into $1" >&2
    rm -rf "$1"
    "$VORNA" generate --vertices "$2" --avg-degree "$3" --delete "$4" --noise "$5" --extra-vertices "$6" \
      --extra-degrees matched --relabel --seed "$7" --format el -o "$1" > /dev/null
    "$VORNA" score "$1/net1.el" "$1/net2.el" "$1/true_alignment.txt" --truth "$1/true_alignment.txt" \
      > "$1/true_stats.txt.part" 2> /dev/null
    mv "$1/true_stats.txt.part" "$1/true_stats.txt"
  fi
}

# The generated pairs; "G10k" stands for its first instance, "G10k#3" for the
# instance of generator seed 3.
is_generated() { [[ ${1%%#*} == G* ]]; }
canon() { if is_generated "$1" && [[ $1 != *#* ]]; then echo "$1#$(first_instance "$1")"; else echo "$1"; fi; }
instances_of() {  # PAIR
  case ${1%%#*} in
    G10k|G10k25) echo "$INSTANCES" ;;
    G*) echo "$LARGE_INSTANCES" ;;
    *) echo "-" ;;
  esac
}
first_instance() { local i; i=$(instances_of "$1"); echo "${i%% *}"; }

# Sets N1, N2 (and TRUTH and TRUE_STATS for generated pairs) for a pair name.
pair_files() {
  TRUTH=""
  TRUE_STATS=""
  local base=${1%%#*} inst=${1#*#}
  [[ $inst == "$1" ]] && inst=$(first_instance "$1")
  local g="$WORK/${base,,}_$inst"
  case $base in
    Y0-Y10) need_data syeast0.el; need_data syeast10.gw; N1=$DATA/syeast0.el; N2=$DATA/syeast10.gw ;;
    Y0-Y25) need_data syeast0.el; need_data syeast25.gw; N1=$DATA/syeast0.el; N2=$DATA/syeast25.gw ;;
    Y0-RN) need_data syeast0.el; need_data RNorvegicus18.gw; N1=$DATA/syeast0.el; N2=$DATA/RNorvegicus18.gw ;;
    G10k) generated "$g" 10000 10 0.1 0.1 1000 "$inst" ;;
    G10k25) generated "$g" 10000 10 0.25 0.25 0 "$inst" ;;
    G50k) generated "$g" 50000 10 0.1 0.1 5000 "$inst" ;;
    G100k) generated "$g" 100000 20 0.1 0.1 10000 "$inst" ;;
    *) echo "quality: unknown pair $1 (known: Y0-Y10 Y0-Y25 Y0-RN G10k G10k25 G50k G100k)" >&2; exit 1 ;;
  esac
  if is_generated "$1"; then
    N1=$g/net1.el; N2=$g/net2.el; TRUTH=$g/true_alignment.txt; TRUE_STATS=$g/true_stats.txt
  fi
}

# `vorna score` of an alignment of the current pair (with --truth on a
# generated one) into OUT.
score_into() {  # ALIGNMENT OUT
  if [[ -n $TRUTH ]]; then
    "$VORNA" score "$N1" "$N2" "$1" --truth "$TRUTH" > "$2"
  else
    "$VORNA" score "$N1" "$N2" "$1" > "$2"
  fi
}
# Node correctness of a score output: by the true map where there is one.
nc_of() { local t; t=$(stat_of truth_node_correctness "$1"); [[ -n $t ]] && echo "$t" || stat_of node_correctness "$1"; }

# Vertex names of a network file in order of first appearance.
names_of() {
  case $1 in
    *.gw) awk 'NR == 5 { n = $1 } NR > 5 && NR <= 5 + n { s = $0; sub(/^\|\{/, "", s); sub(/\}\|$/, "", s); print s }' "$1" ;;
    *.sif) awk '{ for (i = 1; i <= NF; i += (i == 1 ? 2 : 1)) if (!($i in seen)) { seen[$i] = 1; print $i } }' "$1" ;;
    *) awk '{ for (i = 1; i <= 2; i++) if (!($i in seen)) { seen[$i] = 1; print $i } }' "$1" ;;
  esac
}

# A random alignment of N1 into N2 for a seed: every network-1 name onto a
# distinct network-2 name.
random_alignment() {  # N1 N2 SEED OUT
  names_of "$2" > "$4.names2"
  names_of "$1" | awk -v seed="$3" -v f2="$4.names2" '
    BEGIN { while ((getline line < f2) > 0) img[m++] = line; srand(seed)
            for (i = m - 1; i > 0; i--) { j = int(rand() * (i + 1)); t = img[i]; img[i] = img[j]; img[j] = t } }
    { print $1, img[n++] }' > "$4"
  rm -f "$4.names2"
}

# The true map with the images of `share` of its vertices exchanged in pairs.
damaged_truth() {  # TRUTH SHARE SEED OUT
  awk -v share="$2" -v seed="$3" '{ a[NR - 1] = $1; b[NR - 1] = $2; n = NR }
    END { srand(seed); k = int(n * share / 2)
          for (i = 0; i < n; i++) p[i] = i
          for (i = n - 1; i > 0; i--) { j = int(rand() * (i + 1)); t = p[i]; p[i] = p[j]; p[j] = t }
          for (i = 0; i < k; i++) { x = p[2 * i]; y = p[2 * i + 1]; t = b[x]; b[x] = b[y]; b[y] = t }
          for (i = 0; i < n; i++) print a[i], b[i] }' "$1" > "$4"
}

# ---- one run ----

# The search under test; writes DIR/run_final_stats.txt and DIR/run_final_alignment.txt.
# TIMER (an array) is put in front of the program, to time it.
search_command() {  # N1 N2 SECONDS SEED THREADS DIR
  if [[ $SEARCH_MODE == seconds ]]; then
    "${TIMER[@]}" "$VORNA" align --network1 "$1" --network2 "$2" --seconds "$3" --seed "$4" --threads "$5" -o "$6" -n run
  else
    local ga_minutes polish
    ga_minutes=$(awk -v s="$3" 'BEGIN { printf "%.6f", s * 0.1 / 60 }')
    polish=$(awk -v s="$3" 'BEGIN { printf "%.3f", s * 0.9 }')
    "${TIMER[@]}" "$VORNA" align --network1 "$1" --network2 "$2" --population 200 --generations 100000000 \
      --time-limit "$ga_minutes" --polish "$polish" --seed "$4" --threads "$5" -o "$6" -n run
  fi
}

polish_command() {  # N1 N2 START SECONDS SEED THREADS DIR
  "${TIMER[@]}" "$VORNA" polish "$1" "$2" "$3" --seconds "$4" --seed "$5" --threads "$6" -o "$7" -n run
}

stat_of() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

# Runs one measurement unless its result is already there, and prints the
# result line: S3 NC wall_seconds peak_kib rescore(yes/NO) [S3 NC of the start].
# Call it once in the main shell first (run_seeds), so that a failure ends the script.
measure() {  # METHOD PAIR SECONDS THREADS SEED
  local method=$1 pair seconds=$3 threads=$4 seed=$5
  pair=$(canon "$2")
  local dir="$WORK/runs/${method}_${pair/\#/_i}_${seconds}s_t${threads}_s${seed}"
  if [[ ! -f "$dir/result" ]]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    pair_files "$pair"
    echo "quality: $method $pair ${seconds} s, $threads threads, seed $seed" >&2
    TIMER=(/usr/bin/time -f "%e %M" -o "$dir/time")
    case $method in
      search) search_command "$N1" "$N2" "$seconds" "$seed" "$threads" "$dir" > "$dir/log" 2>&1 || true ;;
      polish) random_alignment "$N1" "$N2" "$seed" "$dir/start.txt"
              polish_command "$N1" "$N2" "$dir/start.txt" "$seconds" "$seed" "$threads" "$dir" > "$dir/log" 2>&1 || true ;;
      repair) damaged_truth "$TRUTH" 0.02 "$seed" "$dir/start.txt"
              score_into "$dir/start.txt" "$dir/start_stats.txt"
              polish_command "$N1" "$N2" "$dir/start.txt" "$seconds" "$seed" "$threads" "$dir" > "$dir/log" 2>&1 || true ;;
    esac
    if [[ ! -f "$dir/run_final_stats.txt" ]]; then
      echo "quality: the run failed; see $dir/log" >&2
      tail -5 "$dir/log" >&2
      exit 1
    fi
    local rescore=NO
    score_into "$dir/run_final_alignment.txt" "$dir/score.txt"
    sed -n '/^generation/,$p' "$dir/score.txt" > "$dir/rescored.txt"
    cmp -s "$dir/rescored.txt" "$dir/run_final_stats.txt" && rescore=yes
    local before=""
    [[ $method == repair ]] && before=" $(stat_of S3_score "$dir/start_stats.txt") $(nc_of "$dir/start_stats.txt")"
    echo "$(stat_of S3_score "$dir/run_final_stats.txt") $(nc_of "$dir/score.txt") $(cat "$dir/time") $rescore$before" > "$dir/result"
  fi
  cat "$dir/result"
}

# Median of the numbers on standard input (mean of the middle two for an even count).
median() { sort -g | awk '{ v[n++] = $1 } END { if (n == 0) print "nan"; else if (n % 2) print v[(n - 1) / 2]; else print (v[n / 2 - 1] + v[n / 2]) / 2 }'; }

run_seeds() {  # METHOD PAIR SECONDS THREADS
  local s
  for s in $SEEDS; do measure "$1" "$2" "$3" "$4" "$s" > /dev/null; done
}

# Over the seeds: prints "S3 NC wall peak_kib rescore_all within_budget_all" (medians; peak the largest).
summary() {  # METHOD PAIR SECONDS THREADS
  local lines
  lines=$(for s in $SEEDS; do measure "$1" "$2" "$3" "$4" "$s"; done)
  local s3 nc wall peak ok within
  s3=$(awk '{ print $1 }' <<< "$lines" | median)
  nc=$(awk '{ print $2 }' <<< "$lines" | median)
  wall=$(awk '{ print $3 }' <<< "$lines" | median)
  peak=$(awk '$4 > m { m = $4 } END { print m + 0 }' <<< "$lines")
  ok=$(awk '$5 != "yes" { bad = 1 } END { print bad ? "NO" : "yes" }' <<< "$lines")
  within=$(awk -v b="$3" '$3 > b * 1.01 + 0.5 || $3 < b * 0.99 - 0.5 { bad = 1 } END { print bad ? "NO" : "yes" }' <<< "$lines")
  echo "$s3 $nc $wall $peak $ok $within"
}

scaled() { awk -v b="$1" -v f="$SCALE" 'BEGIN { v = int(b * f + 0.5); print v < 1 ? 1 : v }'; }
fmt() { awk -v v="$1" 'BEGIN { if (v == "nan" || v == "" || v == "-") print "—"; else printf "%.4f", v }'; }
meets() { awk -v v="$1" -v t="$2" 'BEGIN { if (t == "-") print ""; else print (v + 0 >= t + 0) ? "yes" : "**no**" }'; }

in_list() { [[ " $2 " == *" $1 "* ]]; }

# ---- the target table ----

REPORT="$WORK/quality.md"
PHASES="$WORK/phases.md"
: > "$PHASES"
{
  echo "# Search quality"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors online, commit $(git -C "$REPO" rev-parse --short HEAD 2>/dev/null || echo unknown), \`scripts/quality.sh\` (search: $SEARCH_MODE; seeds: $SEEDS; generated instances: $INSTANCES, large: $LARGE_INSTANCES; budget factor $SCALE)."
  echo "Medians over the seeds; every figure from a final statistics file that \`vorna score\` of its final alignment reproduces (column \"rescored\")."
  echo "Generated pairs (relabelled: NC is by the generator's true map, \`vorna score --truth\`): S3 and NC are the medians over the instances of each instance's median; a target holds when it holds on every instance; \"worst margin\" is the least S3 − target S3 over the instances (and, for \"every seed\", over the seeds)."
  echo "Polish-only is \`vorna polish\` from a random map with the same budget and threads (on the first instance of a generated pair). \"On time\": every run, search and polish-only, ended within 1% + 0.5 s of its budget (whole process, loading included)."
  if [[ -n $PAIRS ]]; then
    echo
    echo "| pair | instances | budget | threads | true map S3 | S3 | NC | target S3 | target NC | met | worst margin | polish-only S3 | polish-only NC | beats polish-only | wall (median) | on time | peak memory | rescored |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
  fi
} > "$REPORT"

# The S3 target of a run: a number, "every:X" (every seed at least X), or
# relative to the true map's S3 T: "true+D" (T + D) or "true*F" (F × T).
target_value() {  # TARGET TRUE_S3
  case $1 in
    every:*) echo "${1#every:}" ;;
    true+*) awk -v t="$2" -v d="${1#true+}" 'BEGIN { printf "%.6f", t + d }' ;;
    true-*) awk -v t="$2" -v d="${1#true-}" 'BEGIN { printf "%.6f", t - d }' ;;
    'true*'*) awk -v t="$2" -v f="${1#true\*}" 'BEGIN { printf "%.6f", t * f }' ;;
    *) echo "$1" ;;
  esac
}
target_text() {
  case $1 in
    every:*) echo "${1#every:} in every seed" ;;
    true+0) echo "≥ true map's" ;;
    true+*|true-*) echo "≥ true map's ${1:4:1} ${1:5}" ;;
    'true*'*) echo "≥ ${1#true\*} × true map's" ;;
    *) echo "≥ $1" ;;
  esac
}

# pair budget threads target_s3 target_nc peak_memory_limit_mib (targets of the search issue;
# a target NC of "-" means none, "report" none but the figure shown)
TABLE="Y0-Y10 10 all 0.905 0.80 -
Y0-Y10 30 all every:0.909121 0.85 -
Y0-Y10 5 1 0.903 0.80 -
Y0-Y25 60 all 0.798 0.75 -
Y0-Y25 120 all 0.7995 0.80 -
Y0-RN 120 all 0.200 - -
G10k 60 all true+0 0.99 -
G50k 300 all true-0.005 0.97 -
G100k 600 all true*0.98 0.95 8192
G10k25 120 all true+0 report -"

while read -r pair budget threads t_s3 t_nc t_mem; do
  in_list "$pair" "$PAIRS" || continue
  [[ $threads == all ]] && threads=$THREADS
  b=$(scaled "$budget")
  insts=$(instances_of "$pair")
  first=$(canon "$pair")
  s3s=""; ncs=""; trues=""; walls=""; peak=0; ok=yes; within=yes; met_s3=yes; met_nc=yes; margin=""
  for inst in $insts; do
    run_pair=$pair
    [[ $inst != - ]] && run_pair="$pair#$inst"
    run_seeds search "$run_pair" "$b" "$threads"
    read -r s3 nc wall pk r_ok r_within <<< "$(summary search "$run_pair" "$b" "$threads")"
    true_s3=""
    if [[ $inst != - ]]; then pair_files "$run_pair"; true_s3=$(stat_of S3_score "$TRUE_STATS"); trues="$trues $true_s3"; fi
    tv=$(target_value "$t_s3" "$true_s3")
    got=$s3
    if [[ $t_s3 == every:* ]]; then  # the least seed counts
      got=$(for sd in $SEEDS; do measure search "$run_pair" "$b" "$threads" "$sd"; done | awk 'NR == 1 || $1 < m { m = $1 } END { print m }')
    fi
    m=$(awk -v a="$got" -v t="$tv" 'BEGIN { printf "%+.4f", a - t }')
    margin=$(awk -v a="$m" -v b="$margin" 'BEGIN { print (b == "" || a + 0 < b + 0) ? a : b }')
    [[ $(meets "$got" "$tv") == yes ]] || met_s3="**no**"
    [[ $t_nc == - || $t_nc == report || $(meets "$nc" "$t_nc") == yes ]] || met_nc="**no**"
    s3s="$s3s $s3"; ncs="$ncs $nc"; walls="$walls $wall"
    (( pk > peak )) && peak=$pk
    [[ $r_ok == yes ]] || ok=NO
    [[ $r_within == yes ]] || within=NO
    if is_generated "$run_pair"; then
      phase_lines=$(grep -h '^Phase' "$WORK/runs/search_${run_pair/\#/_i}_${b}s_t${threads}_s${SEEDS%% *}/log" 2>/dev/null || true)
      [[ -n $phase_lines ]] && printf '%s\n' "- $run_pair, ${b} s, seed ${SEEDS%% *}:" "$(sed 's/^/    /' <<< "$phase_lines")" >> "$PHASES"
    fi
  done
  if [[ $POLISH_ONLY == 1 ]]; then
    run_seeds polish "$first" "$b" "$threads"
    read -r p_s3 p_nc _ _ p_ok p_within <<< "$(summary polish "$first" "$b" "$threads")"
  else
    p_s3=-; p_nc=-; p_ok=yes; p_within=yes
  fi
  [[ $p_within == yes ]] || within="$within (polish-only: NO)"
  s3=$(tr ' ' '\n' <<< "$s3s" | grep . | median)
  nc=$(tr ' ' '\n' <<< "$ncs" | grep . | median)
  wall=$(tr ' ' '\n' <<< "$walls" | grep . | median)
  true_med=$([[ -n $trues ]] && tr ' ' '\n' <<< "$trues" | grep . | median || echo nan)
  met=$met_s3
  [[ $t_nc != - && $t_nc != report ]] && met="$met $met_nc"
  mem_text="$((peak / 1024)) MiB"
  if [[ $t_mem != - ]]; then
    if (( peak / 1024 <= t_mem )); then met="$met yes"; else met="$met **no**"; fi
    mem_text="$mem_text (≤ $t_mem MiB)"
  fi
  beats=-
  [[ $p_s3 != - ]] && beats=$(awk -v a="$s3" -v b="$p_s3" 'BEGIN { print (a + 0 > b + 0) ? "yes" : "**no**" }')
  [[ $pair == Y0-RN ]] && { nc="nan"; p_nc="nan"; }  # no shared names
  n_inst=$([[ $insts == - ]] && echo — || wc -w <<< "$insts")
  echo "| $pair | $n_inst | ${b} s | $threads | $(fmt "$true_med") | $(fmt "$s3") | $(fmt "$nc") | $(target_text "$t_s3") | $(case $t_nc in -) echo —;; report) echo report;; *) echo "≥ $t_nc";; esac) | $met | $margin | $(fmt "$p_s3") | $(fmt "$p_nc") | $beats | ${wall} s | $within | $mem_text | $([[ $ok == yes && $p_ok == yes ]] && echo yes || echo "**NO**") |" >> "$REPORT"
done <<< "$TABLE"

if [[ -s $PHASES ]]; then
  { echo; echo "Per-phase times, as the runs print them:"; echo; cat "$PHASES"; } >> "$REPORT"
fi

# The polish of a good but imperfect map must improve it.
if in_list G10k "$PAIRS"; then
  b=$(scaled 30)
  run_seeds repair G10k "$b" "$THREADS"
  lines=$(for s in $SEEDS; do measure repair G10k "$b" "$THREADS" "$s"; done)
  read -r before_s3 before_nc after_s3 after_nc <<< "$(awk '{ print $6 }' <<< "$lines" | median) $(awk '{ print $7 }' <<< "$lines" | median) $(awk '{ print $1 }' <<< "$lines" | median) $(awk '{ print $2 }' <<< "$lines" | median)"
  {
    echo
    echo "\`vorna polish --seconds $b\` ($THREADS threads) of the true G10k map with the images of 2% of its vertices exchanged: S3 $(fmt "$before_s3") → $(fmt "$after_s3"), NC $(fmt "$before_nc") → $(fmt "$after_nc") ($(awk -v a="$before_s3" -v b="$after_s3" -v c="$before_nc" -v d="$after_nc" 'BEGIN { print (b > a && d > c) ? "both rise" : "**not both rise**" }'))."
  } >> "$REPORT"
fi

# ---- the time-quality curve ----

CURVE="$WORK/curve.dat"
: > "$CURVE"
{
  echo
  echo "## Time-quality curve ($THREADS threads; median S3, search / polish-only)"
  echo
  printf "| pair |"; for b in $CURVE_BUDGETS; do printf " %s s |" "$b"; done; echo " rises with the budget | beats polish-only everywhere |"
  printf "|---|"; for _ in $CURVE_BUDGETS; do printf "%s" "---|"; done; echo "---|---|"
} >> "$REPORT"
index=0
for pair in $CURVE_PAIRS; do
  row="| $pair |"
  prev=-1; rises=yes; beats=yes
  for b in $CURVE_BUDGETS; do
    run_seeds search "$pair" "$b" "$THREADS"
    [[ $POLISH_ONLY == 1 ]] && run_seeds polish "$pair" "$b" "$THREADS"
    read -r s3 _ <<< "$(summary search "$pair" "$b" "$THREADS")"
    p_s3=-
    [[ $POLISH_ONLY == 1 ]] && read -r p_s3 _ <<< "$(summary polish "$pair" "$b" "$THREADS")"
    echo "$b $s3 $p_s3" >> "$CURVE"
    row="$row $(fmt "$s3") / $(fmt "$p_s3") |"
    # At the optimum the curve can only stay flat.
    awk -v a="$s3" -v p="$prev" 'BEGIN { exit !(a + 0 < p + 0) }' && rises="**no**"
    [[ $rises == yes ]] && awk -v a="$s3" -v p="$prev" 'BEGIN { exit !(a + 0 == p + 0) }' && rises="never falls (flat in places)"
    [[ $p_s3 != - ]] && awk -v a="$s3" -v p="$p_s3" 'BEGIN { exit !(a + 0 <= p + 0) }' && beats="**no**"
    prev=$s3
  done
  printf "\n\n" >> "$CURVE"
  echo "$row $rises | $beats |" >> "$REPORT"
  index=$((index + 1))
done

n_pairs=$index
if (( n_pairs > 0 )); then
  cols=$(( n_pairs < 3 ? n_pairs : 3 ))
  rows=$(( (n_pairs + cols - 1) / cols ))
  gnuplot <<EOF
set terminal pngcairo size $((420 * cols)),$((350 * rows)) font "sans,10"
set output "$PNG"
set multiplot layout $rows,$cols title "Median S3 against the time budget ($THREADS threads, seeds: $SEEDS)"
set logscale x
set xtics ($(echo $CURVE_BUDGETS | tr ' ' ','))
set xrange [$(echo $CURVE_BUDGETS | awk '{ print $1 * 0.8 ":" $NF * 1.25 }')]
set offsets 0, 0, graph 0.05, graph 0.05
set xlabel "budget (s)" offset 0,0.3
set ylabel "S3"
set key below height 1.5
set grid
titles = "$CURVE_PAIRS"
do for [i=0:$((n_pairs - 1))] {
  set title word(titles, i + 1)
  plot "$CURVE" index i using 1:2 with linespoints lw 2 pt 7 title "vorna align (search)", \
       "" index i using 1:3 with linespoints lw 1 dt 2 pt 6 title "polish-only from random"
}
unset multiplot
EOF
  echo >> "$REPORT"
  echo "![time-quality curve]($(basename "$PNG"))" >> "$REPORT"
fi

echo "quality: report $REPORT"
echo "quality: curve $PNG"
cat "$REPORT"
