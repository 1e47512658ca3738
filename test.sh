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
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"
