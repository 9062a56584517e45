#!/usr/bin/env bash
# Fails when a folder of the core includes a header from a floor above its own or from a front
# end, or a wing of a floor one of a later wing. The floors, lowest first; a folder may include its own headers and those of the floors
# listed before it. The build's link checks catch upward calls; this catches what links anyway
# (a header-only piece, an inline function).
#   check-floors.sh [ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
floors=(config net emulators http capture faults alarm load scenario)
fronts=(app cli service bench tests fuzz)

declare -A rank
for i in "${!floors[@]}"; do rank[${floors[$i]}]=$i; done
declare -A front
for name in "${fronts[@]}"; do front[$name]=1; done

problems=0
for folder in "${floors[@]}"; do
  [[ -d "$root/$folder" ]] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    target=${rest#*:\#include \"}
    target=${target%%/*}
    if [[ -n "${front[$target]:-}" ]] ||
       { [[ -n "${rank[$target]:-}" ]] && (( rank[$target] > rank[$folder] )); }; then
      echo "${file#"$root"/}:$line: $folder/ includes $target/, a floor above it" >&2
      problems=$((problems + 1))
    fi
  done < <(grep -rnE '^#include "[A-Za-z_]+/' --include='*.h' --include='*.cpp' "$root/$folder" || true)
done

# The wings of a floor split in folders, in order: a wing may include its own headers and those of
# the wings listed before it (the scenario runner reads a file, runs the model, reports results).
wings=(scenario/read scenario/run scenario/report)
declare -A wingRank
for i in "${!wings[@]}"; do wingRank[${wings[$i]}]=$i; done
for wing in "${wings[@]}"; do
  [[ -d "$root/$wing" ]] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    target=${rest#*:\#include \"}
    target=${target%/*}
    if [[ -n "${wingRank[$target]:-}" ]] && (( wingRank[$target] > wingRank[$wing] )); then
      echo "${file#"$root"/}:$line: $wing/ includes $target/, a wing after it" >&2
      problems=$((problems + 1))
    fi
  done < <(grep -rnE "^#include \"${wing%%/*}/[A-Za-z_]+/" --include='*.h' --include='*.cpp' "$root/$wing" || true)
done

if (( problems > 0 )); then
  echo "check-floors: $problems upward include(s); the floors are: ${floors[*]}; the wings: ${wings[*]}" >&2
  exit 1
fi
echo "check-floors: no include runs upward (${floors[*]}; ${wings[*]})"
