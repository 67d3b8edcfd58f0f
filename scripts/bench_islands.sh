#!/bin/sh
# Islands against one process and against independent runs, at equal CPU.
#
#   scripts/bench_islands.sh NETWORK1 NETWORK2 [SECONDS] [SEEDS] [CONFIGS]
#
# CONFIGS (default "1x15 3x5 5x3 15x1 best3x5 best5x3"): KxT runs
# `mpirun -np K vorna-mpi align -t T`; bestKxT runs K independent
# `vorna align -t T` side by side (different seeds) and keeps the best.
# Environment: BUILD (default build), INTERVAL (vorna-mpi --migration-interval,
# default its own), MPIRUN_FLAGS (added to mpirun; --bind-to none is always
# given so that a rank's threads are not tied to one core).
# Prints one CSV line per run: pair,config,seed,score,held_percent,mpi_percent,wall_seconds
# (held: the most any island's threads waited at the meeting points; mpi: the
# most any rank spent in MPI calls; both as a share of the search's time).
set -eu
n1=$1
n2=$2
seconds=${3:-60}
seeds=${4:-"1 2 3"}
configs=${5:-"1x15 3x5 5x3 15x1 best3x5 best5x3"}
build=${BUILD:-build}
pair=$(basename "$n2" | sed 's/\..*//')
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
interval=""
[ -n "${INTERVAL:-}" ] && interval="--migration-interval $INTERVAL"

score_of() { sed -n 's/^score //p' "$1" | head -n 1; }
now() { date +%s.%N; }

for seed in $seeds; do
  for c in $configs; do
    case $c in
      best*)
        runs_threads=${c#best}
        k=${runs_threads%x*}
        t=${runs_threads#*x}
        t0=$(now)
        i=0
        while [ "$i" -lt "$k" ]; do
          "$build/vorna" align --network1 "$n1" --network2 "$n2" -o "$out" -n "r$i" --seconds "$seconds" -t "$t" \
            -s $((seed * 100 + i)) >/dev/null 2>&1 &
          i=$((i + 1))
        done
        wait
        t1=$(now)
        best=0
        i=0
        while [ "$i" -lt "$k" ]; do
          s=$(score_of "$out/r${i}_final_stats.txt")
          best=$(echo "$s $best" | awk '{ print ($1 > $2) ? $1 : $2 }')
          i=$((i + 1))
        done
        echo "$pair,$c,$seed,$best,,,$(echo "$t0 $t1" | awk '{ printf "%.2f", $2 - $1 }')"
        ;;
      *)
        k=${c%x*}
        t=${c#*x}
        t0=$(now)
        # shellcheck disable=SC2086
        mpirun -np "$k" --bind-to none ${MPIRUN_FLAGS:-} "$build/vorna-mpi" align --network1 "$n1" --network2 "$n2" \
          -o "$out" -n m --seconds "$seconds" -t "$t" -s "$seed" $interval >"$out/m.log" 2>&1
        t1=$(now)
        comm=$(sed -n 's/.*held the search up \([0-9.]*\)% of its time, MPI calls took \([0-9.]*\)%.*/\1,\2/p' "$out/m.log")
        [ -n "$comm" ] || comm=","
        echo "$pair,$c,$seed,$(score_of "$out/m_final_stats.txt"),$comm,$(echo "$t0 $t1" | awk '{ printf "%.2f", $2 - $1 }')"
        ;;
    esac
  done
done
