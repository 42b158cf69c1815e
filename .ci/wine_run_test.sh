#!/usr/bin/env bash
# cmake/wine-run.sh over a stand-in for Wine: a program ended at its time limit shows what it
# wrote; a silent start is run once more, and a second re-run in one run (or a silent re-run)
# fails with CI=true and is a warning elsewhere.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL $1"; shift; printf '  %s\n' "$@"; fail=1; }

# The stand-in ends its first $SILENT starts with status 3 and no output, then prints and ends
# with 0; with HANG=1 it prints a line and then waits.
cat >"$tmp/wine" <<'SH'
#!/bin/sh
n=$(cat "$COUNT" 2>/dev/null || echo 0); echo $((n + 1)) >"$COUNT"
[ "$n" -lt "${SILENT:-0}" ] && exit 3
echo "test wrote this"
[ "${HANG:-0}" = 1 ] && exec sleep 30
exit 0
SH
chmod +x "$tmp/wine"

# name | environment | earlier re-runs | status | starts | a line the output must have
cases=(
  "time limit|HANG=1 CV_WINE_TIMEOUT=1|0|124|1|ran into its 1 s limit; what it wrote so far"
  "time limit shows the output|HANG=1 CV_WINE_TIMEOUT=1|0|124|1|test wrote this"
  "one re-run|SILENT=1 CI=true|0|0|2|test wrote this"
  "second re-run of the run, CI|SILENT=1 CI=true|1|1|1|the second such re-run of this run; with CI=true that fails"
  "second re-run of the run, off CI|SILENT=1 CI=|1|0|2|wine-run.sh: warning: Wine ended prog.exe"
  "silent twice, CI|SILENT=2 CI=true|0|1|2|before any output twice in a row; with CI=true that fails"
  "silent twice, off CI|SILENT=2 CI=|0|0|3|test wrote this"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name envs earlier want starts line <<<"$c"
  reruns=$tmp/reruns count=$tmp/count
  rm -f "$reruns" "$count"
  for ((i = 0; i < earlier; i++)); do echo "status 3 before any output: other.exe" >>"$reruns"; done
  # shellcheck disable=SC2086  # $envs is a list of assignments
  out=$(env $envs CV_WINE="$tmp/wine" COUNT="$count" CV_WINE_RERUNS="$reruns" \
        WINEPREFIX="$tmp/prefix" cmake/wine-run.sh prog.exe 2>&1)
  rc=$?
  [[ $rc == "$want" ]] || bad "$name: status $rc, not $want" "$out"
  [[ $(cat "$count") == "$starts" ]] || bad "$name: $(cat "$count") starts, not $starts" "$out"
  grep -qF -- "$line" <<<"$out" || bad "$name: no line with: $line" "$out"
done
# The re-run is listed for the build script, after the earlier ones.
rm -f "$tmp/reruns" "$tmp/count"
SILENT=1 CV_WINE="$tmp/wine" COUNT="$tmp/count" CV_WINE_RERUNS="$tmp/reruns" \
  WINEPREFIX="$tmp/prefix" cmake/wine-run.sh prog.exe --gtest_filter=A >/dev/null 2>&1
[[ $(cat "$tmp/reruns") == "status 3 before any output: prog.exe --gtest_filter=A" ]] \
  || bad "the re-run is listed" "$(cat "$tmp/reruns")"

((fail == 0)) && echo "wine-run.sh: ok"
exit "$fail"
