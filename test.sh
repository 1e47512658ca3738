#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
# Usage: ./test.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")"
source ./.ci/packages.sh
ensure_packages "${TOVRIN_PACKAGES[@]}"

if [[ -z "${TOVRIN_SAMPLES:-}" && -d ../shared/samples ]]; then
  TOVRIN_SAMPLES="$(cd ../shared/samples && pwd)"
  export TOVRIN_SAMPLES
fi

BUILD_DIR="${TOVRIN_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRIN_WERROR=ON
cmake --build "$BUILD_DIR"

# One line on the sample tests (suites named *Samples, and any test skipped
# for want of TOVRIN_SAMPLES): how many were skipped and why, so a run
# without real files cannot pass for a full one.
sample_skips() {
  awk -v samples="${TOVRIN_SAMPLES:-}" '
    /<testcase / {
      match($0, /name="[^"]*"/)
      name = substr($0, RSTART + 6, RLENGTH - 7)
      skipped = $0 ~ /status="notrun"/
      reason_next = 0
      next
    }
    reason_next {
      reason_next = 0
      if ($0 == "TOVRIN_SAMPLES is not set" || name ~ /Samples\./) { count[$0]++; total++ }
      next
    }
    skipped && /: Skipped$/ { reason_next = 1 }
    END {
      if (total == 0) {
        print "Sample tests: none skipped" (samples == "" ? "" : " (TOVRIN_SAMPLES=" samples ")")
        exit
      }
      n = 0
      for (reason in count) { n++; text = text (n > 1 ? "; " : "") count[reason] " because " reason }
      if (n == 1) sub(/^[0-9]+ /, "", text)
      print "Sample tests: " total " skipped " (n == 1 ? text : "(" text ")")
    }' "$1"
}

JUNIT="$(pwd)/$BUILD_DIR/ctest-results.xml"
rm -f "$JUNIT"
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --output-junit "$JUNIT" "$@" || status=$?
[[ -f "$JUNIT" ]] && sample_skips "$JUNIT"
exit $status
