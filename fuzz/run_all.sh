#!/usr/bin/env bash
# Runs every fuzz target in BIN_DIR for SECONDS each, two at a time, on its
# seed corpus (fuzz/corpus/<name>/, copied so the repository stays clean).
set -euo pipefail
BIN_DIR="$1"
SECONDS_EACH="${2:-60}"
ROOT="$(cd "$(dirname "$0")" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

run_one() {
  local name="$1"
  mkdir -p "$WORK/$name"
  if [[ -d "$ROOT/corpus/$name" ]]; then
    cp -r "$ROOT/corpus/$name/." "$WORK/$name/"
  fi
  if "$BIN_DIR/$name" "$WORK/$name" -max_total_time="$SECONDS_EACH" -timeout=5 \
       -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$WORK/$name-" \
       >"$WORK/$name.log" 2>&1; then
    echo "fuzz $name: clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$WORK/$name.log" || true))"
  else
    echo "fuzz $name: FAILED"
    tail -n 60 "$WORK/$name.log"
    for f in "$WORK/$name"-*; do
      [[ -f "$f" ]] && { echo "crash input $f:"; od -A x -t x1z "$f" | head -40; }
    done
    return 1
  fi
}

names=()
for src in "$ROOT"/*.cpp; do
  [[ -f "$src" ]] || continue
  names+=("$(basename "$src" .cpp)")
done

status=0
for ((i = 0; i < ${#names[@]}; i += 2)); do
  pids=()
  for name in "${names[@]:i:2}"; do
    run_one "$name" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || status=1
  done
done
exit $status
