#!/usr/bin/env bash
# check_layers.py on small trees: a clean one passes; an include up the order, one across a layer,
# one into an unnamed folder and a folder missing from the table each fail with their line.
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# tree NAME: a tree whose layer table has low=0, mid_a and mid_b=1, top=2, with clean includes.
tree() {
  local t="$tmp/$1"
  mkdir -p "$t/src/low" "$t/src/mid_a" "$t/src/mid_b" "$t/src/top"
  printf '# A\n\n## Layers\n\n| layer | folders |\n|---|---|\n| 2 | `top` |\n| 1 | `mid_a`, `mid_b` (two) |\n| 0 | `low` |\n\n## Next\n| 9 | `ignored` |\n' >"$t/ARCHITECTURE.md"
  printf '#include "low/l.h"\n#include "l.h"\n#include <vector>\n' >"$t/src/mid_a/a.cc"
  printf '#include "mid_a/a.h"\n#include "mid_b/b.h"\n#include "top/t.h"\n' >"$t/src/top/t.cc"
  printf '#include "top/t.h"\n' >"$t/src/main.cpp"
  echo "$t"
}
# expect NAME STATUS TEXT: check_layers.py on the tree exits with STATUS and prints TEXT.
expect() {
  local out rc
  out=$(python3 "$HERE/check_layers.py" "$tmp/$1" 2>&1); rc=$?
  if [[ $rc != "$2" || "$out" != *"$3"* ]]; then echo "FAIL $1: status $rc"; echo "$out" | sed 's/^/  /'; fail=1; fi
}

tree clean >/dev/null
expect clean 0 "follows the layer order (4 folders)"
t=$(tree up); printf '\n\n#include "top/t.h"\n' >>"$t/src/low/l.h"
expect up 1 'src/low/l.h:3: low (layer 0) includes "top/t.h" from top (layer 2), a higher layer'
t=$(tree across); printf '#include "mid_a/a.h"\n' >"$t/src/mid_b/b.cc"
expect across 1 'src/mid_b/b.cc:1: mid_b (layer 1) includes "mid_a/a.h" from mid_a (layer 1), the same layer'
t=$(tree unnamed); printf '#include "elsewhere/e.h"\n' >"$t/src/top/u.h"
expect unnamed 1 'src/top/u.h:1: includes "elsewhere/e.h" from elsewhere/, which the layer table does not name'
t=$(tree new-folder); mkdir -p "$t/src/fresh"; printf '#include "low/l.h"\n' >"$t/src/fresh/f.cc"
expect new-folder 1 "src/fresh/: not in the layer table of ARCHITECTURE.md; add it to a layer"
((fail)) || echo "check_layers: all cases passed"
exit $fail
