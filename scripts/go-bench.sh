#!/usr/bin/env bash
# Function and topology together: on a generated pair whose true map is the
# identity by name, plants GO-like annotations (each protein one of TERMS
# terms, kept by its network-2 copy with probability KEEP, else replaced at
# random; a share COVER of the proteins annotated), then runs the timed search
# with the Jaccard of the term sets as node similarity at several weights and
# prints node correctness and GO consistency of each result.
#
#   scripts/go-bench.sh [BUILD_DIR]
#   env: SECONDS_EACH=10 THREADS=6 ALPHAS="1 0.7 0.5" DEGREE=5 NOISE=0.25 (the pair's
#   average degree and extra edges of network 2; sparser and noisier is harder)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
vorna="$build/vorna"
[[ -x $vorna ]] || { echo "missing $vorna: build it first" >&2; exit 1; }
seconds=${SECONDS_EACH:-10}
threads=${THREADS:-6}
alphas=${ALPHAS:-"1 0.7 0.5"}
degree=${DEGREE:-5}
noise=${NOISE:-0.25}

work=$(mktemp -d /tmp/vorna-go.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$vorna" generate --vertices 2000 --avg-degree "$degree" --noise "$noise" --extra-vertices 100 --seed 3 -o "$work" >/dev/null

python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
TERMS, KEEP, COVER = 150, 0.8, 0.7
rng = random.Random(7)
def names(path):
    seen = []
    for line in open(path):
        for n in line.split()[:2]:
            seen.append(n)
    return list(dict.fromkeys(seen))
n1, n2 = names(f"{work}/net1.el"), names(f"{work}/net2.el")
term = {n: rng.randrange(TERMS) for n in n2}
with open(f"{work}/go1.txt", "w") as a1, open(f"{work}/go2.txt", "w") as a2:
    for n in n1:
        if rng.random() < COVER:
            a1.write(f"{n} GO:{term[n]:07d}\n")
    for n in n2:
        if rng.random() < COVER:
            t = term[n] if rng.random() < KEEP else rng.randrange(TERMS)
            a2.write(f"{n} GO:{t:07d}\n")
PY

printf "%-6s %-18s %-16s %-10s %s\n" alpha node_correctness GO_consistency S3 GO_shared_term_fraction
# The true map, for scale.
"$vorna" score "$work/net1.el" "$work/net2.el" "$work/true_alignment.txt" --annotations1 "$work/go1.txt" \
  --annotations2 "$work/go2.txt" 2>/dev/null | awk '{ v[$1] = $2 } END {
    printf "%-6s %-18s %-16s %-10s %s\n", "true", v["node_correctness"], v["GO_consistency"], v["S3_score"], v["GO_shared_term_fraction"] }'
for alpha in $alphas; do
  "$vorna" align --network1 "$work/net1.el" --network2 "$work/net2.el" -o "$work" -n "a$alpha" \
    --seconds "$seconds" -t "$threads" --seed 1 --alpha "$alpha" --similarity-from-annotations \
    --annotations1 "$work/go1.txt" --annotations2 "$work/go2.txt" >/dev/null
  s="$work/a${alpha}_final_stats.txt"
  get() { awk -v k="$1" '$1 == k { print $2 }' "$s"; }
  printf "%-6s %-18s %-16s %-10s %s\n" "$alpha" "$(get node_correctness)" "$(get GO_consistency)" \
    "$(get S3_score)" "$(get GO_shared_term_fraction)"
done
