#!/usr/bin/env bash
# Builds the benchmarks in Release and prints one table over every case:
#   case, size, ratio to floor by the wall clock and by the thread's CPU time
#   (medians of alternated pairs), peak memory ÷ input size (and ÷ the floor's
#   peak where the floor builds something), growth exponent of the work's CPU
#   time from the previous size of the same case: from the two sizes run
#   alternated in one process where the case measures it that way, else from
#   the medians of the two cases' processes.
# The CPU-time ratio is the one to trust on a loaded machine; the wall-clock
# one also counts waits, such as a save's sync to disk.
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
# Each case runs in a process of its own: the allocator keeps or gives back
# freed memory by what earlier cases did, and fresh pages are dear enough to
# make the same case several times slower after one case than after another.
n=0
for p in "${programs[@]}"; do
  program="$build/bench/$p"
  [ -x "$program" ] || program="$build/Tovrin/bench/$p"
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
  mapfile -t cases < <("$program" --benchmark_list_tests=true)
  for c in "${cases[@]}"; do
    n=$((n + 1))
    pattern="^$(printf '%s' "$c" | sed 's/[][\\.^$*+?(){}|]/\\&/g')\$"
    "$program" --benchmark_filter="$pattern" --benchmark_format=json \
      --benchmark_out="$out/$(printf '%04d' "$n").json" --benchmark_out_format=json >/dev/null
  done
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
print(f"{'case':<32} {'size':>10} {'wall ratio':>11} {'CPU ratio':>10} {'memory ÷ file':>34} {'growth exponent':>16}")
previous = {}
for b in rows:
    name = b["name"].split("/")[0]
    size = b["size"]
    # Growth from CPU time where the harness measured it: the wall clock of a
    # short case on a busy machine is mostly other programs' share.
    work = b.get("work_cpu_s") or b["work_s"]
    growth = ""
    if b.get("growth_x_cpu") and b.get("growth_from", 0) > 0:
        growth = f"{math.log(b['growth_x_cpu']) / math.log(size / b['growth_from']):.2f}"
    elif name in previous:
        s0, w0 = previous[name]
        if size > s0 > 0 and w0 > 0 and work > 0:
            growth = f"{math.log(work / w0) / math.log(size / s0):.2f}"
    previous[name] = (size, work)
    memory = f"{b['mem_x_input']:.2f}" if "mem_x_input" in b else ""
    if "mem_x_load" in b:
        memory += f" ({b['mem_x_load']:.2f}x load)"
    if "mem_x_floor" in b:
        memory += f" ({b['mem_x_floor']:.2f}x floor)"
    if "peak_heap_bytes" in b:
        memory += f" ({b['peak_heap_bytes'] / 2**20:.2f} MB)"
    cpu = f"{b['x_floor_cpu']:.2f}" if b.get("x_floor_cpu") else ""
    print(f"{name:<32} {int(size):>10} {b['x_floor']:>11.2f} {cpu:>10} {memory:>34} {growth:>16}")
PY
