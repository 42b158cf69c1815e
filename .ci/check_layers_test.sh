#!/usr/bin/env bash
# check_layers.py on small trees: a clean one passes; an include up the order, one across a layer,
# one into an unnamed folder and a folder missing from the table each fail with their line, and so
# do an operating-system header, an operating-system macro and a backend's own header outside
# src/platform/ (inside it, and in the allowed file, they pass).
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
# os-tree NAME: a tree with platform (and its backends) at layer 1 over base, and net at 2.
os_tree() {
  local t="$tmp/$1"
  mkdir -p "$t/src/base" "$t/src/platform/posix" "$t/src/platform/windows" "$t/src/net"
  printf '# A\n\n## Layers\n\n| layer | folders |\n|---|---|\n| 2 | `net` |\n| 1 | `platform` |\n| 0 | `base` |\n' >"$t/ARCHITECTURE.md"
  printf '#include <unistd.h>\n#include <sys/socket.h>\n#include "platform/posix/fd.h"\n#if defined(__linux__)\n#endif\n' >"$t/src/platform/posix/x_posix.cc"
  printf '#include <winsock2.h>\n#include "platform/windows/sock.h"\n' >"$t/src/platform/windows/x_windows.cc"
  printf '#include <windows.h>\n#include <process.h>\n' >"$t/src/base/thread_windows.cc"
  printf '#include <cstdio>\n#include <fmt/format.h>\n#include <curl/curl.h>\n#include "platform/net.h"\n#if defined(NDEBUG)\n#endif\n' >"$t/src/net/n.cc"
  echo "$t"
}
os_tree os-clean >/dev/null
expect os-clean 0 "only src/platform/ reaches the operating system"
# A table of faults outside src/platform/: the file's text and the fault it reports.
while IFS='|' read -r name file text want; do
  t=$(os_tree "$name"); printf '%b' "$text" >"$t/src/$file"
  expect "$name" 1 "$want"
done <<'CASES'
os-header|net/n.cc|#include <vector>\n# include <unistd.h>\n|src/net/n.cc:2: includes <unistd.h>, an operating-system header, outside src/platform/
os-folder|net/n.h|#include <netinet/in.h>\n|src/net/n.h:1: includes <netinet/in.h>, an operating-system header
os-windows|net/n.cc|#include <WinSock2.h>\n|src/net/n.cc:1: includes <WinSock2.h>, an operating-system header
os-allowed-elsewhere|base/other.cc|#include <windows.h>\n|src/base/other.cc:1: includes <windows.h>, an operating-system header
os-not-allowed-header|base/thread_windows.cc|#include <winsock2.h>\n|src/base/thread_windows.cc:1: includes <winsock2.h>
os-macro|net/n.cc|\n#if defined(_WIN32)\n#endif\n|src/net/n.cc:2: tests _WIN32, an operating-system macro, outside src/platform/
os-ifdef|net/n.cc|#ifdef __APPLE__\n#endif\n|src/net/n.cc:1: tests __APPLE__
os-elif|net/n.cc|#if X\n#elif __linux__\n#endif\n|src/net/n.cc:2: tests __linux__
backend-posix|net/n.cc|#include "platform/posix/fd.h"\n|src/net/n.cc:1: includes "platform/posix/fd.h", a header of one platform backend, from outside src/platform/
backend-windows|base/b.h|#include "platform/windows/winutil.h"\n|src/base/b.h:1: includes "platform/windows/winutil.h", a header of one platform backend
CASES

((fail)) || echo "check_layers: all cases passed"
exit $fail
