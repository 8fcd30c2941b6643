#!/usr/bin/env bash
# Checks that includes only run down the layers:
#   platform < nixa < gui, cmn/zolt < Source/Core services < game subsystems < game main
# gui and cmn/zolt know nothing of each other, and operating-system headers
# are included only below gui and cmn/zolt.
#   tools/check_layers.sh [ROOT]     check the tree (default: this clone)
#   tools/check_layers.sh --self-test
set -euo pipefail

# Sets L (layer number, "-" when unchecked) and G (group) for a path relative
# to the root. No subshells: the check reads every include of the tree.
layer_of() {
  case "$1" in
    platform/*) L=0 G=platform ;;
    nixa/*) L=1 G=nixa ;;
    gui/*) L=2 G=gui ;;
    cmn/*) L=2 G=zolt ;;
    Source/Core/Main/*) L=5 G=main ;;
    Source/Core/Game/*) L=4 G=game ;;
    Source/Core/*) L=3 G=core ;;
    Source/*) L=4 G=game ;;
    *) L=- G=- ;;
  esac
}

layer_name() {
  case "$1" in
    0) echo "platform" ;; 1) echo "nixa" ;; 2) echo "gui/cmn" ;; 3) echo "Source/Core services" ;;
    4) echo "game subsystems" ;; 5) echo "game main" ;;
  esac
}

# Operating-system headers: only the platform layers may include them.
os_header='^(unistd\.h|sys/.*|dirent\.h|fcntl\.h|dlfcn\.h|pthread\.h|signal\.h|sched\.h|poll\.h|SDL.*|GL/.*|EGL/.*)$'

check_tree() {
  local root=$1 bad=0 file line dir inc target layer group tlayer tgroup
  # One grep over the tree: "file:#include ..." lines.
  while IFS= read -r entry; do
    file=${entry%%:*}
    line=${entry#*:}
    layer_of "$file"
    layer=$L group=$G
    [ "$layer" = "-" ] && continue
    dir=${file%/*}
    if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      inc=${BASH_REMATCH[1]}
      target=""
      if [[ $inc != */* ]] && [ -f "$root/$dir/$inc" ]; then
        target=$dir/$inc
      elif [ -f "$root/$dir/$inc" ]; then
        target=$(realpath -m --relative-to="$root" "$root/$dir/$inc")
      elif [ -f "$root/$inc" ]; then
        target=$inc
      elif [ -f "$root/cmn/zolt/$inc" ]; then
        target=cmn/zolt/$inc
      fi
      [ -n "$target" ] || continue
      layer_of "$target"
      tlayer=$L tgroup=$G
      if [ "$tlayer" = "-" ]; then
        echo "$file: includes $target, which is outside the layers"
        bad=1
      elif [ "$tlayer" -gt "$layer" ]; then
        echo "$file ($(layer_name "$layer")): includes $target ($(layer_name "$tlayer")), a higher layer"
        bad=1
      elif [ "$tlayer" -eq 2 ] && [ "$layer" -eq 2 ] && [ "$tgroup" != "$group" ]; then
        echo "$file: includes $target; gui and cmn/zolt know nothing of each other"
        bad=1
      fi
    elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      inc=${BASH_REMATCH[1]}
      if [ "$layer" -ge 2 ] && [[ $inc =~ $os_header ]]; then
        echo "$file ($(layer_name "$layer")): includes <$inc>; operating-system calls belong in platform/ or nixa/"
        bad=1
      fi
    fi
  done < <(cd "$root" && find platform nixa gui cmn Source -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort |
           xargs -r grep -H -E '^[[:space:]]*#[[:space:]]*include')
  return $bad
}

self_test() {
  local tmp status=0
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  mkdir -p "$tmp/nixa" "$tmp/gui" "$tmp/cmn/zolt" "$tmp/Source/Core/Game" "$tmp/Source/Core/Main" "$tmp/Source/World"
  echo '#include <cstdio>' > "$tmp/nixa/file.h"
  printf '#include "nixa/file.h"\n#include <vector>\n' > "$tmp/gui/GUIStr.h"
  echo '#include "Device.h"' > "$tmp/cmn/zolt/Caps.h"
  echo '#include "nixa/file.h"' > "$tmp/cmn/zolt/Device.h"
  echo '#include "Source/Core/Subsystem.h"' > "$tmp/Source/Core/Memory.h"
  echo '' > "$tmp/Source/Core/Subsystem.h"
  echo '#include "Source/Core/Memory.h"' > "$tmp/Source/World/World.h"
  echo '#include "Source/World/World.h"' > "$tmp/Source/Core/Game/GameRules.h"
  printf '#include "Source/Core/Game/GameRules.h"\n#include <unistd.h>\n' > "$tmp/Source/Core/Main/GameMain.h"
  # Main may include <unistd.h>? No: only platform and nixa may.
  if check_tree "$tmp" >/dev/null; then echo "self-test: an OS header in game main went unnoticed"; status=1; fi
  echo '#include "Source/Core/Game/GameRules.h"' > "$tmp/Source/Core/Main/GameMain.h"
  if ! out=$(check_tree "$tmp"); then echo "self-test: a clean tree was refused:"; echo "$out"; status=1; fi
  local -a upward=(
    "Source/Core/Memory.h|#include \"Source/World/World.h\""
    "Source/World/World.h|#include \"Source/Core/Main/GameMain.h\""
    "nixa/file.h|#include \"gui/GUIStr.h\""
    "gui/GUIStr.h|#include \"cmn/zolt/Device.h\""
    "cmn/zolt/Device.h|#include \"Caps.h\"|#include \"Source/Core/Memory.h\""
  )
  local entry file text
  for entry in "${upward[@]}"; do
    file=${entry%%|*}
    text=${entry#*|}
    cp "$tmp/$file" "$tmp/$file.keep"
    printf '%s\n' "${text//|/$'\n'}" >> "$tmp/$file"
    if check_tree "$tmp" >/dev/null; then echo "self-test: '$text' in $file went unnoticed"; status=1; fi
    mv "$tmp/$file.keep" "$tmp/$file"
  done
  [ $status -eq 0 ] && echo "layer check self-test: passed"
  return $status
}

if [ "${1:-}" = "--self-test" ]; then
  self_test
  exit
fi
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
if check_tree "$root"; then
  echo "layers: every include runs down"
else
  echo "layers: upward includes found (see above)"
  exit 1
fi
