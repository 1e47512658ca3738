#!/usr/bin/env bash
# Builds the benchmarks in Release and prints one table over every case:
#   case, size, ratio to floor (median of alternated pairs), peak memory ÷
#   input size, growth exponent of the work time from the previous size.
# Usage: bench/run.sh [benchmark program names, e.g. avb_bin avb_edit]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TOVRIN_BENCH_BUILD:-$root/build-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  # Every program that reports through the shared harness, the application's
  # (Tovrin/bench, which may use Qt) included.
  mapfile -t programs < <(grep -l 'Harness.hpp"' "$root"/bench/*.cpp "$root"/Tovrin/bench/*.cpp | xargs -n1 basename | sed 's/\.cpp$//')
fi
targets=()
for p in "${programs[@]}"; do targets+=("bench_$p"); done
cmake --build "$build" --target "${targets[@]}" >/dev/null
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for p in "${programs[@]}"; do
  program="$build/bench/$p"
  [ -x "$program" ] || program="$build/Tovrin/bench/$p"
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" \
    "$program" --benchmark_format=json --benchmark_out="$out/$p.json" --benchmark_out_format=json >/dev/null
done
python3 - "$out"/*.json <<'PY'
import json, math, sys
rows = []
for path in sys.argv[1:]:
    with open(path) as f:
        for b in json.load(f)["benchmarks"]:
            if "x_floor" not in b:
                continue
            rows.append(b)
print(f"{'case':<28} {'size':>10} {'ratio to floor':>15} {'memory ÷ file':>14} {'growth exponent':>16}")
previous = {}
for b in rows:
    name = b["name"].split("/")[0]
    size, work = b["size"], b["work_s"]
    growth = ""
    if name in previous:
        s0, w0 = previous[name]
        if size > s0 and w0 > 0 and work > 0:
            growth = f"{math.log(work / w0) / math.log(size / s0):.2f}"
    previous[name] = (size, work)
    memory = f"{b['mem_x_input']:.2f}" if "mem_x_input" in b else ""
    if "mem_x_load" in b:
        memory += f" ({b['mem_x_load']:.2f}x load)"
    print(f"{name:<28} {int(size):>10} {b['x_floor']:>15.2f} {memory:>14} {growth:>16}")
PY
