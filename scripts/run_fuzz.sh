#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a few seconds each, starting from its
# seed corpus in tests/fuzz/corpus/<target> when there is one.
# Usage: scripts/run_fuzz.sh build-fuzz [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-fuzz}
SECONDS_EACH=${2:-10}
shopt -s nullglob
targets=("$BUILD"/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then echo "no fuzz targets"; exit 0; fi
for t in "${targets[@]}"; do
  name=$(basename "$t")
  work=$(mktemp -d)
  seeds=()
  [ -d "tests/fuzz/corpus/$name" ] && seeds=("tests/fuzz/corpus/$name")
  echo "-- $name (${SECONDS_EACH}s)"
  "$t" -max_total_time="$SECONDS_EACH" -timeout=5 -rss_limit_mb=2048 -print_final_stats=0 \
       "$work" "${seeds[@]}" 2>&1 | tail -n 3
  rm -rf "$work"
done
