#!/usr/bin/env bash
# Fails on an #include that points against the layering:
#   Tovrin → import_hub → toolkits (avb, aaf, xmeml, edl) → otio → platform
# A folder may include itself and the layers below it, never a layer above
# and never a sibling toolkit; only Tovrin/ includes Qt; testing/ (test
# support) may be included by any tests/ or testsupport/ folder and by
# nothing else in a library. A quoted include is resolved as the compiler does: beside the file
# first, then from the repository root.
# Usage: .ci/check_includes.sh [repository root]
set -euo pipefail
ROOT="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
cd "$ROOT"

# Rank of each library folder; toolkits share a rank and may not include
# one another.
declare -A RANK=([platform]=0 [otio]=1 [avb]=2 [aaf]=2 [xmeml]=2 [edl]=2 [import_hub]=3 [Tovrin]=4)

# Sets REPLY to the top folder of what an include names, or to nothing for a
# header from outside the repository. Pure bash: this runs for every include.
included_folder() {
  local file="$1" include="$2" quoted="$3" path="" part
  REPLY=""
  if [[ $quoted == 1 && -e "$ROOT/${file%/*}/$include" ]]; then
    path="${file%/*}/$include"
  elif [[ -e "$ROOT/$include" ]]; then
    path="$include"
  else
    return 0
  fi
  local -a kept=()
  local IFS=/
  for part in $path; do
    case "$part" in
      "" | .) ;;
      ..) ((${#kept[@]})) && unset 'kept[${#kept[@]}-1]' || return 0 ;;
      *) kept+=("$part") ;;
    esac
  done
  REPLY="${kept[0]:-}"
}

is_qt() {
  local name="${1%%/*}"
  [[ $name =~ ^Qt[A-Za-z0-9]*$ || ($1 != */* && $1 =~ ^Q[A-Z][A-Za-z0-9]*$) || $1 =~ ^q[a-z0-9_]*\.h$ ]]
}

INCLUDE_LINE='^[[:space:]]*#[[:space:]]*include[[:space:]]*(["<])([^">]+)[">]'
violations=0
report() {
  echo "$1:$2: $3"
  violations=$((violations + 1))
}

# One grep over every source, so the loop below starts no process.
while IFS= read -r match; do
  file="${match%%:*}"
  rest="${match#*:}"
  line="${rest%%:*}"
  text="${rest#*:}"
  file="${file#./}"
  folder="${file%%/*}"
  in_tests=0
  [[ $file == */tests/* || $file == */testsupport/* ]] && in_tests=1
  [[ $text =~ $INCLUDE_LINE ]] || continue
  quoted=0
  [[ ${BASH_REMATCH[1]} == '"' ]] && quoted=1
  include="${BASH_REMATCH[2]}"
  if is_qt "$include"; then
    [[ $folder == Tovrin ]] || report "$file" "$line" "includes Qt <$include>; only Tovrin/ may"
    continue
  fi
  included_folder "$file" "$include" "$quoted"
  target="$REPLY"
  [[ -z $target || $target == "$folder" ]] && continue
  if [[ $target == testing ]]; then
    # Test support: for tests, and for the programs (fuzz/, bench/) that
    # stand outside the libraries.
    if [[ -n ${RANK[$folder]+x} && $in_tests == 0 ]]; then
      report "$file" "$line" "includes test support \"$include\" outside a tests folder"
    fi
    continue
  fi
  [[ -n ${RANK[$folder]+x} && -n ${RANK[$target]+x} ]] || continue
  if ((RANK[$target] > RANK[$folder])); then
    report "$file" "$line" "$folder/ includes \"$include\" from $target/, a layer above it"
  elif ((RANK[$target] == RANK[$folder])); then
    report "$file" "$line" "toolkit $folder/ includes \"$include\" from toolkit $target/"
  fi
done < <(grep -rn -E '^[[:space:]]*#[[:space:]]*include' \
  --include='*.cpp' --include='*.hpp' --include='*.h' --include='*.cc' --include='*.mm' \
  --exclude-dir=.git --exclude-dir='build*' . || true)

if ((violations)); then
  echo "include check: $violations arrow(s) against the layering"
  exit 1
fi
echo "include check: every arrow follows the layering"
