#!/usr/bin/env bash
# Runs a fuzz target once over each of its seeds, as a test: a harness that no longer holds for the program as it
# is fails here the day it goes stale, without fuzzing.
#   run_seeds.sh TARGET SEED_FOLDER...   (folders that do not exist are skipped; no seed at all runs the empty input)
set -euo pipefail
target=$1
shift
base=/tmp
if [ -d /dev/shm ]; then base=/dev/shm; fi
# The device roots of the run, removed even when the target crashes.
roots=$(mktemp -d "$base/vexo-fuzz-roots.XXXXXX")
trap 'rm -rf "$roots"' EXIT
seeds=()
for folder in "$@"; do
  if [ -d "$folder" ]; then
    while IFS= read -r -d '' seed; do seeds+=("$seed"); done < <(find "$folder" -type f -print0 | sort -z)
  fi
done
if [ ${#seeds[@]} -eq 0 ]; then
  : >"$roots/empty"
  seeds=("$roots/empty")
fi
VEXO_FUZZ_ROOTS=$roots "$target" "${seeds[@]}"
