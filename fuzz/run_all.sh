#!/usr/bin/env bash
# Runs fuzz targets for SECONDS each, two at a time. Each starts from its
# committed seeds (fuzz/corpus/<name>/) and those the seed program wrote
# (SEEDS/<name>/); what it adds goes to a work folder beside BIN_DIR, so the
# repository stays clean. Every input that crashes (undefined behaviour
# included: the fuzz build stops on it), times out, runs out of memory or
# leaks is kept under FINDINGS (default: findings/ beside BIN_DIR)
# and printed whole (up to 4 KiB) as plain hex, so a red run can be
# reproduced from its log alone.
# Usage: run_all.sh BIN_DIR SECONDS SEEDS NAME...
set -euo pipefail
if (($# < 4)); then
  echo "usage: $0 BIN_DIR SECONDS SEEDS NAME..." >&2
  exit 2
fi
BIN_DIR="$(cd "$1" && pwd)"
SECONDS_EACH="$2"
SEEDS="$3"
shift 3
NAMES=("$@")
ROOT="$(cd "$(dirname "$0")" && pwd)"
OUT="$(dirname "$BIN_DIR")"
FINDINGS="${TOVRIN_FUZZ_FINDINGS:-$OUT/findings}"
WORK="$OUT/fuzz-work"
HEX_LIMIT=4096

# The whole input up to HEX_LIMIT bytes, 32 bytes a line; `xxd -r -p` turns
# the lines back into the file.
print_finding() {
  local name="$1" file="$2" size
  size=$(stat -c %s "$file")
  echo "fuzz $name finding: $file ($size bytes)"
  if ((size > HEX_LIMIT)); then
    echo "  hex of the first $HEX_LIMIT bytes:"
  else
    echo "  hex:"
  fi
  head -c "$HEX_LIMIT" "$file" | od -An -v -t x1 -w32 | tr -d ' ' | sed 's/^/  /'
  echo "  reproduce: $BIN_DIR/$name $file"
}

run_one() {
  local name="$1" corpus=()
  local work="$WORK/$name" log="$WORK/$name.log" started="$WORK/$name.started"
  rm -rf "$work"
  mkdir -p "$work"
  touch "$started"
  [[ -d "$ROOT/corpus/$name" ]] && corpus+=("$ROOT/corpus/$name")
  [[ -d "$SEEDS/$name" ]] && corpus+=("$SEEDS/$name")
  local status=0
  "$BIN_DIR/$name" "$work" "${corpus[@]}" -max_total_time="$SECONDS_EACH" -timeout=5 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$FINDINGS/$name-" >"$log" 2>&1 || status=$?
  local findings=()
  while IFS= read -r -d '' file; do findings+=("$file"); done \
    < <(find "$FINDINGS" -maxdepth 1 -type f -name "$name-*" -newer "$started" -print0)
  if ((status == 0 && ${#findings[@]} == 0)); then
    echo "fuzz $name: clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" || true))"
    return 0
  fi
  echo "fuzz $name: FAILED (exit $status)"
  tail -n 60 "$log"
  local file
  for file in "${findings[@]}"; do print_finding "$name" "$file"; done
  return 1
}

status=0
mkdir -p "$WORK" "$FINDINGS"
for name in "${NAMES[@]}"; do
  if [[ ! -x "$BIN_DIR/$name" ]]; then
    echo "fuzz $name: no target $BIN_DIR/$name"
    status=1
  elif [[ -z "$(find "$ROOT/corpus/$name" "$SEEDS/$name" -type f -print -quit 2>/dev/null)" ]]; then
    echo "fuzz $name: no seed in fuzz/corpus/$name or $SEEDS/$name"
    status=1
  fi
done
((status == 0)) || exit 1

# Two at a time; each report is printed whole once its pair is done.
for ((i = 0; i < ${#NAMES[@]}; i += 2)); do
  pids=()
  for name in "${NAMES[@]:i:2}"; do
    run_one "$name" >"$WORK/$name.report" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || status=1
  done
  for name in "${NAMES[@]:i:2}"; do cat "$WORK/$name.report"; done
done
exit $status
