#!/usr/bin/env bash
# Installs Tovrin into a desktop (the binary, its .desktop file, the MIME
# types it opens and its icon) or removes it again.
#   desktop-integration.sh install PREFIX BINARY
#   desktop-integration.sh uninstall PREFIX
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
action="${1:?install or uninstall}"
prefix="${2:?prefix}"
prefix="$(mkdir -p "$prefix" && cd "$prefix" && pwd)"

bin="$prefix/bin/tovrin"
desktop="$prefix/share/applications/tovrin.desktop"
mime="$prefix/share/mime/packages/tovrin.xml"
icon="$prefix/share/icons/hicolor/scalable/apps/tovrin.svg"

refresh() {
  update-mime-database "$prefix/share/mime" >/dev/null
  if [[ -d "$prefix/share/applications" ]]; then
    update-desktop-database "$prefix/share/applications" >/dev/null 2>&1 || true
  fi
}

case "$action" in
  install)
    binary="${3:?binary}"
    install -D -m 0755 "$binary" "$bin"
    install -D -m 0644 "$here/tovrin-mime.xml" "$mime"
    install -D -m 0644 "$here/tovrin.svg" "$icon"
    mkdir -p "$(dirname "$desktop")"
    sed "s|@TOVRIN_EXEC@|$bin|" "$here/tovrin.desktop.in" > "$desktop"
    chmod 0644 "$desktop"
    refresh
    echo "Installed Tovrin into $prefix:"
    printf '  %s\n' "$bin" "$desktop" "$mime" "$icon"
    echo "Updated the MIME database in $prefix/share/mime and the desktop database in $prefix/share/applications."
    ;;
  uninstall)
    rm -f "$bin" "$desktop" "$mime" "$icon"
    if [[ -d "$prefix/share/mime" ]]; then refresh; fi
    echo "Removed Tovrin from $prefix:"
    printf '  %s\n' "$bin" "$desktop" "$mime" "$icon"
    ;;
  *)
    echo "unknown action: $action" >&2
    exit 2
    ;;
esac
