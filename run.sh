#!/usr/bin/env bash
# Builds Tovrin and opens it, with FILE when one is given.
#   ./run.sh [FILE]                        install what is missing, build, open
#   ./run.sh --install-desktop [PREFIX]    also add Tovrin to the desktop (default ~/.local)
#   ./run.sh --uninstall-desktop [PREFIX]  remove it again
set -euo pipefail
caller="$(pwd)"
cd "$(dirname "$0")"
root="$(pwd)"

action=run
case "${1:-}" in
  --install-desktop) action=install; shift ;;
  --uninstall-desktop) action=uninstall; shift ;;
  --help|-h)
    sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
esac

prefix="${1:-$HOME/.local}"
if [[ "$action" == uninstall ]]; then
  exec bash "$root/Tovrin/app/desktop-integration.sh" uninstall "$prefix"
fi

file=()
if [[ "$action" == run && $# -gt 0 ]]; then
  case "$1" in
    /*|file:*) file=("$1") ;;
    *) file=("$caller/$1") ;;
  esac
  if [[ $# -gt 1 ]]; then
    echo "run.sh: only one file can be opened; ignoring the rest" >&2
  fi
fi

if [[ "$action" == run && -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run.sh: no display: neither DISPLAY nor WAYLAND_DISPLAY is set" >&2
  exit 1
fi

source ./.ci/packages.sh
ensure_packages "${TOVRIN_PACKAGES[@]}"
BUILD_DIR="${TOVRIN_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRIN_WERROR=ON >/dev/null
cmake --build "$BUILD_DIR" --target tovrin
binary="$root/$BUILD_DIR/Tovrin/app/tovrin"

if [[ "$action" == install ]]; then
  if [[ "$prefix" != /* ]]; then prefix="$caller/$prefix"; fi
  exec bash "$root/Tovrin/app/desktop-integration.sh" install "$prefix" "$binary"
fi
exec "$binary" "${file[@]}"
