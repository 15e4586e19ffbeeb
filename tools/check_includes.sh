#!/usr/bin/env bash
# Checks that every file under src/ includes only headers of its own layer or of the layers
# below it. The layers are the folders of src/layers.txt, listed from the top down; src/main.cpp
# is above all. A folder missing from the list is an error too, so that a new one is given its
# place. kx-guard, in guard/ beside src/, stands above the program and shares only the report's
# definitions: its files include no other layer.
#   tools/check_includes.sh [SRC_DIR]     (default: the src/ beside tools/)
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}
list="$src/layers.txt"

# The layers from the bottom up, then the top folder of src/main.cpp.
layers=()
while IFS= read -r folder; do
  [[ -z $folder || $folder == '#'* ]] && continue
  layers=("$folder" "${layers[@]}")
done <"$list"
if [ "${#layers[@]}" -eq 0 ]; then
  echo "$list: no layers listed"
  exit 1
fi
layers+=(.)

rank_of() {
  local i
  for i in "${!layers[@]}"; do
    if [ "${layers[$i]}" = "$1" ]; then echo "$i"; return; fi
  done
  echo -1
}

status=0
while IFS= read -r -d '' file; do
  relative=${file#"$src"/}
  folder=$(dirname "$relative")
  own=$(rank_of "$folder")
  if [ "$own" -lt 0 ]; then
    echo "$relative: the folder $folder has no place in the layer order of $list"
    status=1
    continue
  fi
  while IFS= read -r line; do
    number=${line%%:*}
    header=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$line")
    [[ $header == */* ]] || continue  # a header beside the file, in its own folder
    theirs=$(rank_of "$(dirname "$header")")
    if [ "$theirs" -lt 0 ]; then
      echo "$relative:$number: includes \"$header\" from no known layer"
      status=1
    elif [ "$theirs" -gt "$own" ]; then
      echo "$relative:$number: includes \"$header\" from $(dirname "$header"), a layer above $folder"
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' \) -print0)

guard="$src/../guard"
if [ -d "$guard" ]; then
  while IFS= read -r hit; do
    echo "guard/${hit#"$guard"/}: kx-guard includes only report/ of the program's layers"
    status=1
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/' "$guard"/*.cpp "$guard"/*.h \
             | grep -vE '#[[:space:]]*include[[:space:]]*"report/' || true)
fi
exit $status
