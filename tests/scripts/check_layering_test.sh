#!/usr/bin/env bash
# scripts/check-layering on copies of src/: the tree as it is passes; an
# include against the folder order, an SDL include outside src/platform/sdl/
# and an unknown folder each make it fail with the offending line.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
check="$root/scripts/check-layering"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0

fresh() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  cp -r "$root/src" "$work/tree/"
}

expect() {   # expect WANT_STATUS PATTERN WHAT
  local out status
  out=$("$check" "$work/tree" 2>&1)
  status=$?
  if [ "$status" -ne "$1" ] || ! grep -q -- "$2" <<<"$out"; then
    echo "FAILED: $3 (status $status, want $1; output:)"
    echo "$out"
    fails=1
  else
    echo "ok: $3"
  fi
}

fresh
expect 0 "layering ok" "the tree as it is"

fresh
printf '#include "ui/window.h"\n' >>"$work/tree/src/core/interp.cpp"
expect 1 "src/core/interp.cpp:.*core must not include ui" "core including ui"

fresh
printf '#include "persist/saveload.h"\n' >>"$work/tree/src/graphics/page.h"
expect 1 "src/graphics/page.h:.*graphics must not include persist" "graphics including persist"

fresh
printf '#include "app/engine.h"\n' >>"$work/tree/src/services/busy.cpp"
expect 1 "services must not include app" "services including the wiring"

fresh
printf '#include <SDL2/SDL.h>\n' >>"$work/tree/src/ui/input.cpp"
expect 1 "SDL or Dear ImGui included outside" "SDL outside the SDL backend"

fresh
mkdir -p "$work/tree/src/extra" && printf '// nothing\n' >"$work/tree/src/extra/a.cpp"
expect 1 "src/extra is not a layer" "a folder outside the order"

exit $fails
