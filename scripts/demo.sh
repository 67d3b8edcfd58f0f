#!/usr/bin/env bash
# The demo: builds the command-line tool (installing what is missing),
# generates a pair of networks of 1,000 vertices with a known true alignment,
# aligns them with the timed search and shows its result next to the true
# map's. Everything goes to demo-output/.
#
#   scripts/demo.sh                 # then look at demo-output/
#   SECONDS_BUDGET=60 scripts/demo.sh
#   THREADS=4 scripts/demo.sh       # fewer threads than the processors this process may use
#   VORNA=path/to/vorna scripts/demo.sh  # an existing build (nothing is built)
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z "${VORNA:-}" ]]; then
  # Only the packages and the one program the demo runs, not the tests,
  # benchmarks and other front ends.
  SETUP_NO_BUILD=1 scripts/setup.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j"$(nproc)" --target vorna
fi
vorna=${VORNA:-build/vorna}
out=demo-output
budget=${SECONDS_BUDGET:-20}
threads=()
[[ -n "${THREADS:-}" ]] && threads=(--threads "$THREADS")

rm -rf "$out"
mkdir -p "$out/run"

echo
echo "== Generating a network pair (1,000 vertices, 10% noise edges, 50 extra vertices)"
"$vorna" generate --vertices 1000 --avg-degree 8 --noise 0.1 --extra-vertices 50 \
  --seed 1 --format el --output-dir "$out/data"

echo
echo "== Aligning network 1 into network 2 (S3, the timed search, $budget s)"
start=$(date +%s)
"$vorna" align --network1 "$out/data/net1.el" --network2 "$out/data/net2.el" \
  --measure S3 --seconds "$budget" "${threads[@]}" --seed 1 \
  --output-dir "$out/run" --output-name demo >"$out/run/demo_console.txt"
end=$(date +%s)
grep '^Searched for' "$out/run/demo_console.txt"

"$vorna" score "$out/data/net1.el" "$out/data/net2.el" "$out/data/true_alignment.txt" >"$out/run/true_score.txt"
value() { awk -v k="$1" '$1 == k { print $2 }' "$2" | tail -n 1; }
echo
echo "== The search's alignment next to the true one (node correctness: share of vertices mapped to their true image)"
printf '%-20s %-10s %-10s %-10s %s\n' "" EC ICS S3 "node correctness"
for row in "found in ${budget} s:$out/run/demo_final_stats.txt" "true map:$out/run/true_score.txt"; do
  f=${row#*:}
  printf '%-20s %-10s %-10s %-10s %s\n' "${row%%:*}" "$(value EC_score "$f")" "$(value ICS_score "$f")" \
    "$(value S3_score "$f")" "$(value node_correctness "$f")"
done

cat <<MSG

== Done: the alignment took $((end - start)) s. Results in $out/:
  data/net1.el, data/net2.el        the generated networks
  data/true_alignment.txt           the true map (identity by name)
  run/demo_params.txt               the settings of the run
  run/demo_final_alignment.txt      the final alignment (one "name1 name2" line per vertex)
  run/demo_final_stats.txt          its statistics
  run/demo_final_visualize.sif      the conserved subgraph, for a network viewer
  run/demo_console.txt              what the run printed
  run/true_score.txt                the statistics of the true map
See docs/user-guide.md for how to read them.
MSG
