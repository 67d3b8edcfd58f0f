#!/usr/bin/env bash
# The demo: builds the tool (installing what is missing), generates a pair of
# networks of about 1,000 vertices with a known true alignment, aligns them on
# all cores and shows where the results are. Everything goes to demo-output/.
#
#   scripts/demo.sh            # then look at demo-output/
#   THREADS=4 scripts/demo.sh  # fewer cores
#   VORNA=path/to/vorna SETUP_NO_BUILD=1 scripts/demo.sh  # an existing build
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
vorna=${VORNA:-build/vorna}
out=demo-output
threads=${THREADS:-$(nproc)}

rm -rf "$out"
mkdir -p "$out/run"

echo
echo "== Generating a network pair (1,000 vertices, 10% noise edges, 50 extra vertices)"
"$vorna" generate --vertices 1000 --avg-degree 8 --noise 0.1 --extra-vertices 50 \
  --seed 1 --format el --output-dir "$out/data"

echo
echo "== Aligning network 1 into network 2 (S3, population 2000, 300 generations, then 20 s of local search, $threads threads)"
start=$(date +%s)
"$vorna" align --network1 "$out/data/net1.el" --network2 "$out/data/net2.el" \
  --measure S3 --population 2000 --generations 300 --output-frequency 5 --polish 20 \
  --threads "$threads" --seed 1 --history "$out/run/demo_history.csv" \
  --output-dir "$out/run" --output-name demo >"$out/run/demo_console.txt"
end=$(date +%s)

echo
echo "== Final statistics (generation -1 is the final record)"
cat "$out/run/demo_final_stats.txt"
echo "== For comparison, the true alignment (node correctness 1 by construction)"
"$vorna" score "$out/data/net1.el" "$out/data/net2.el" "$out/data/true_alignment.txt" | tail -n 8

cat <<MSG
== Done in $((end - start)) s. Results in $out/:
  data/net1.el, data/net2.el        the generated networks
  data/true_alignment.txt           the true map (identity by name)
  run/demo_params.txt               the settings of the run
  run/demo_final_alignment.txt      the final alignment (one "name1 name2" line per vertex)
  run/demo_final_stats.txt          its statistics
  run/demo_final_visualize.sif      the conserved subgraph, for a network viewer
  run/demo_stats.txt                statistics of the interim outputs
  run/demo_S3_2000_300_*.txt        the interim alignments
  run/demo_history.csv              best and mean score per generation
  run/demo_console.txt              what the run printed
See docs/user-guide.md for how to read them.
MSG
