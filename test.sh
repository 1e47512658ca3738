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

# OpenTimelineIO's otio_validate reads back every OTIO file the tests write.
# It is a black box built from ../shared/oracles into the build folder, again
# only when that folder's content changes; without it those tests skip.
build_otio_oracle() {
  local source=../shared/oracles/opentimelineio
  local prefix="$BUILD_DIR/oracles/opentimelineio"
  if [[ ! -d "$source" ]]; then
    echo "OpenTimelineIO oracle: no $source here, so the OTIO read-back tests will skip"
    return 0
  fi
  local stamp tree
  stamp=$(cd "$source" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
  if [[ -x "$prefix/bin/otio_validate" && "$(cat "$prefix/source.sha256" 2>/dev/null)" == "$stamp" ]]; then
    echo "OpenTimelineIO oracle: $prefix/bin/otio_validate is up to date"
  else
    tree=$(ls -d "$source"/opentimelineio-*/ | head -n 1)
    echo "OpenTimelineIO oracle: building otio_validate from $tree"
    rm -rf "$prefix"
    mkdir -p "$prefix"
    if ! "$source/build.sh" "$tree" "$prefix" "$(nproc)" >"$prefix/build.log" 2>&1; then
      tail -n 40 "$prefix/build.log"
      echo "OpenTimelineIO oracle: the build failed (log in $prefix/build.log)"
      return 1
    fi
    rm -rf "$prefix/_work"
    echo "$stamp" >"$prefix/source.sha256"
  fi
  if [[ -z "${TOVRIN_OTIO_VALIDATE:-}" ]]; then
    TOVRIN_OTIO_VALIDATE="$(cd "$prefix/bin" && pwd)/otio_validate"
    export TOVRIN_OTIO_VALIDATE
  fi
}
build_otio_oracle
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"
