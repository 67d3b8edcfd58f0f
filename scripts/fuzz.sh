#!/usr/bin/env bash
# Builds every libFuzzer target (tests/fuzz/fuzz_*.cpp) with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer and runs each one for
# FUZZ_SECONDS (default 10), starting from tests/fuzz/seeds/<target>/ when it
# exists, building in FUZZ_BUILD_DIR (default build-fuzz). Exits non-zero when
# a target crashes or leaks.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds=${FUZZ_SECONDS:-10}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORNA_FUZZ=ON -DVORNA_GUI=OFF -DVORNA_BENCH=OFF -DBUILD_TESTING=OFF >/dev/null

targets=()
for src in "$root"/tests/fuzz/fuzz_*.cpp; do
  [[ -e "$src" ]] || continue
  targets+=("$(basename "$src" .cpp)")
done
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "fuzz.sh: no fuzz targets found" >&2
  exit 1
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  seeds=()
  [[ -d "$root/tests/fuzz/seeds/$t" ]] && seeds=("$root/tests/fuzz/seeds/$t")
  echo "== $t (${seconds}s) =="
  if ! (cd "$build" && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "./$t" -max_total_time="$seconds" -max_len=4096 -print_final_stats=0 "$corpus" "${seeds[@]}" \
        >"$build/$t.log" 2>&1); then
    echo "fuzz.sh: $t failed; see $build/$t.log" >&2
    tail -n 40 "$build/$t.log" >&2
    status=1
  else
    grep -E '^(Done|#[0-9]+.*DONE)' "$build/$t.log" | tail -n 1 || true
  fi
done
exit $status
